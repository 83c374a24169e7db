// ImageView (headless): a view that shows an image. Image views take no
// touches until told to (setUserInteractionEnabled), as on the platform.
// Main thread only.
#pragma once

#include <optional>

#include "QuorvelAds/QuorvelExport.h"
#include "QuorvelAds/platform/ui/Image.h"
#include "QuorvelAds/platform/ui/View.h"

namespace QuorvelAds {

class QUORVEL_EXPORT ImageView : public View {
 public:
  explicit ImageView(Rect frame = {}) : View(frame) { setUserInteractionEnabled(false); }

  const std::optional<Image>& image() const { return image_; }
  void setImage(std::optional<Image> image) { image_ = std::move(image); }

 private:
  std::optional<Image> image_;
};

}  // namespace QuorvelAds
