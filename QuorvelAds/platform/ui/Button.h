// Button (headless): a control with a title and an image that sends its
// actions when the user lifts the finger inside it (touch up inside).
// Actions are member functions on targets held weakly (TargetAction.h); a
// tap that lands in the button (HeadlessPlatform::tap) sends them, in the
// order they were added. The title and image are those of the button's normal state,
// the only one the stand-in has. Main thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuorvelAds/QuorvelExport.h"
#include "QuorvelAds/platform/ui/Font.h"
#include "QuorvelAds/platform/ui/Image.h"
#include "QuorvelAds/platform/ui/TargetAction.h"
#include "QuorvelAds/platform/ui/View.h"

namespace QuorvelAds {

class QUORVEL_EXPORT Button : public View {
 public:
  explicit Button(Rect frame = {}) : View(frame) {}

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  const Color& titleColor() const { return titleColor_; }
  void setTitleColor(Color color) { titleColor_ = color; }
  const Font& font() const { return font_; }
  void setFont(Font font) { font_ = font; }
  const std::optional<Image>& image() const { return image_; }
  void setImage(std::optional<Image> image) { image_ = std::move(image); }
  // The colour an always-template image is drawn in.
  const Color& tintColor() const { return tintColor_; }
  void setTintColor(Color color) { tintColor_ = color; }
  // Space between the button's edges and its title and image.
  const EdgeInsets& contentEdgeInsets() const { return contentEdgeInsets_; }
  void setContentEdgeInsets(EdgeInsets insets) { contentEdgeInsets_ = insets; }

  // Throws std::bad_alloc, having added nothing, when memory runs out.
  template <class Target>
  void addTouchUpInsideAction(const std::shared_ptr<Target>& target, void (Target::*action)(Button&)) {
    actions_.emplace_back(target, action);
  }
  // Sends the touch-up-inside actions whose targets still exist.
  void sendTouchUpInside();

  // The title's size in the button's font plus the content insets. Images
  // are not decoded, so they add no size.
  Size sizeThatFits(Size size) const override;

 private:
  std::string title_;
  Color titleColor_{1, 1, 1, 1};
  Font font_ = Font::systemFont(15);
  std::optional<Image> image_;
  Color tintColor_{0, 0.478, 1, 1};
  EdgeInsets contentEdgeInsets_;
  std::vector<TargetAction<Button>> actions_;
};

}  // namespace QuorvelAds
