#include "QuorvelAds/platform/ui/Button.h"

namespace QuorvelAds {

void Button::sendTouchUpInside() {
  // An action may release the button: keep it, and walk a copy of the list.
  const std::shared_ptr<View> keep = shared_from_this();
  const std::vector<TargetAction<Button>> actions = actions_;
  for (const auto& action : actions) action.send(*this);
}

Size Button::sizeThatFits(Size) const {
  const Size title = font_.sizeOfText(title_);
  return Size{title.width + contentEdgeInsets_.left + contentEdgeInsets_.right,
              title.height + contentEdgeInsets_.top + contentEdgeInsets_.bottom};
}

}  // namespace QuorvelAds
