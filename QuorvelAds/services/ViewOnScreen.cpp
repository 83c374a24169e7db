/*
 * Checks run from cheapest to costliest, and the first one that fails returns false.
 */
#include "QuorvelAds/services/ViewOnScreen.h"

#include <memory>

#include "QuorvelAds/core/KeyWindow.h"
#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/ui/Window.h"

namespace QuorvelAds {

bool isViewOnScreen(const View* view) {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (view == nullptr) return false;
  const Rect bounds = view->bounds();
  // A zero-sized view fails here, for example one 0 wide and 50 high.
  if (!(bounds.width() > 0 && bounds.height() > 0) || view->isHidden()) return false;
  const View* superview = view->superview();
  if (superview == nullptr) return false;
  const std::shared_ptr<Window> window = keyWindow();
  if (!window || !superview->isDescendantOf(*window)) return false;
  // The frame is in the superview's coordinates, so the conversion starts from the superview, not
  // the view.
  return superview->convertRect(view->frame(), window.get()).intersects(window->frame());
}

}  // namespace QuorvelAds
