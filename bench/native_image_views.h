// The host's side of a native ad in the benchmarks that draw native ads: an
// adapter that gives the SDK an image view for the main image and one for
// the icon, and no labels.
#pragma once

#include <memory>

#include "QuorvelAds/platform/ui/ImageView.h"
#include "QuorvelAds/units/QVNativeViewAdapter.h"

namespace QuorvelAds::bench {

class NativeImageViews final : public QVNativeViewAdapter {
 public:
  std::shared_ptr<ImageView> getQVNativeMainImageView() override { return mainImage; }
  std::shared_ptr<ImageView> getQVNativeIconImageView() override { return icon; }

  std::shared_ptr<ImageView> mainImage = std::make_shared<ImageView>();
  std::shared_ptr<ImageView> icon = std::make_shared<ImageView>();
};

}  // namespace QuorvelAds::bench
