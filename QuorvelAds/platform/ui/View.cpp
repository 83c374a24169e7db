/*
 * Implements the headless view tree: geometry kept as a centre plus bounds, subviews owned through
 * shared pointers with a plain pointer back to the superview, layout marking, coordinate
 * conversion and hit testing. Every change of superview goes through setSuperview, so
 * didMoveToSuperview runs after each move, also from the destructor. setNeedsLayout marks a view
 * and, when a window is at its root, asks that window for a pass. layoutIfNeeded then walks down
 * from a view, running layoutSubviews and the owning controller's viewDidLayoutSubviews.
 * Conversions add up, for each view up to the root, its frame origin less its own bounds origin,
 * and cross between windows through their frames.
 */
#include "QuorvelAds/platform/ui/View.h"

#include <algorithm>

#include "QuorvelAds/platform/OutOfMemory.h"
#include "QuorvelAds/platform/ui/TapGestureRecognizer.h"
#include "QuorvelAds/platform/ui/ViewController.h"
#include "QuorvelAds/platform/ui/Window.h"

namespace QuorvelAds {
namespace {

// The platform's threshold below which a view counts as invisible to touches.
constexpr double kMinimumTouchableAlpha = 0.01;

}  // namespace

// Goes through setFrame, so the centre and the bounds' size come from the frame; the bounds'
// origin stays at 0,0.
View::View(Rect frame) { setFrame(frame); }

View::~View() {
  // Recognisers held elsewhere stop pointing at this view, so their view() then gives none.
  for (const auto& recognizer : recognizers_) recognizer->view_ = nullptr;
  // Subviews that outlive this view (held elsewhere) are left without a
  // superview; what each does when it moves (didMoveToSuperview) is dropped
  // when memory does not suffice for it, so that this never throws.
  const std::vector<std::shared_ptr<View>> orphans = std::move(subviews_);
  for (const auto& subview : orphans) {
    dropIfMemoryRunsOutInDestructor("A view's move", [&] { subview->setSuperview(nullptr); });
  }
}

// The origin is the centre less half the size: a centre of (50,40) with bounds 100 by 60 gives a
// frame at (0,10), 100 by 60.
Rect View::frame() const {
  return Rect(center_.x - bounds_.size.width / 2, center_.y - bounds_.size.height / 2, bounds_.size.width,
              bounds_.size.height);
}

// When the size stays the same only the centre moves, so moving a view does not mark it for
// layout; the bounds' origin is kept.
void View::setFrame(Rect frame) {
  center_ = Point{frame.midX(), frame.midY()};
  if (frame.size != bounds_.size) {
    bounds_.size = frame.size;
    setNeedsLayout();
  }
}

// The centre is kept, so a new size grows or shrinks the frame around it; a change of origin alone
// shifts the subviews' coordinates without asking for layout.
void View::setBounds(Rect bounds) {
  const bool resized = bounds.size != bounds_.size;
  bounds_ = bounds;
  if (resized) setNeedsLayout();
}

void View::addSubview(std::shared_ptr<View> view) {
  if (!view || isDescendantOf(*view)) return;  // a view cannot hold itself or its ancestors
  // Adding a view that is already a subview only restacks it on top: its superview does not change
  // and didMoveToSuperview does not run.
  if (view->superview_ == this) {
    bringSubviewToFront(*view);
    return;
  }
  // The one step that takes memory comes first: a call that runs out leaves
  // both trees as they were.
  subviews_.reserve(subviews_.size() + 1);
  // The old superview gives the view up only after the reserve has gone through, so the push_back
  // below cannot fail halfway; that superview is marked for layout.
  if (view->superview_ != nullptr) {
    View* previous = view->superview_;
    previous->subviews_.erase(previous->findSubview(*view));
    previous->setNeedsLayout();
  }
  subviews_.push_back(view);
  // didMoveToSuperview runs once the view is already in subviews_, so the hook sees the new tree;
  // then both views need layout.
  view->setSuperview(this);
  view->setNeedsLayout();
  setNeedsLayout();
}

void View::removeFromSuperview() {
  View* previous = superview_;
  if (previous == nullptr) return;
  // Keeps this view alive: the erase may drop the last reference, and setSuperview below still
  // runs on this view.
  const std::shared_ptr<View> keep = shared_from_this();
  previous->subviews_.erase(previous->findSubview(*this));
  previous->setNeedsLayout();
  setSuperview(nullptr);
}

void View::setSuperview(View* superview) {
  superview_ = superview;
  didMoveToSuperview();
}

// Matches by address; gives end() when `view` is not a subview.
std::vector<std::shared_ptr<View>>::iterator View::findSubview(const View& view) {
  return std::find_if(subviews_.begin(), subviews_.end(),
                      [&view](const std::shared_ptr<View>& subview) { return subview.get() == &view; });
}

void View::bringSubviewToFront(const View& view) {
  const auto found = findSubview(view);
  // Rotating the one element to the end keeps the order of the others; a view that is not a
  // subview is ignored.
  if (found != subviews_.end()) std::rotate(found, found + 1, subviews_.end());
}

void View::sendSubviewToBack(const View& view) {
  const auto found = findSubview(view);
  // Rotating the found element to the front keeps the others in their order.
  if (found != subviews_.end()) std::rotate(subviews_.begin(), found, found + 1);
}

bool View::isDescendantOf(const View& view) const {
  // The walk starts at this view itself, so a view counts as its own descendant; addSubview relies
  // on this to refuse the view itself.
  for (const View* current = this; current != nullptr; current = current->superview_) {
    if (current == &view) return true;
  }
  return false;
}

// The base asks its superview, so the answer is whatever the root's window() gives; a plain root
// with no superview gives none.
Window* View::window() const { return superview_ != nullptr ? superview_->window() : nullptr; }

void View::setNeedsLayout() {
  // The flag is set even outside a window; it waits there until a window's pass reaches the view.
  needsLayout_ = true;
  if (Window* root = window()) root->scheduleLayoutPass();
}

void View::layoutIfNeeded() {
  if (needsLayout_) {
    // Cleared before layoutSubviews, so a layout step that marks the view again leaves it marked
    // for the next pass.
    needsLayout_ = false;
    layoutSubviews();
    if (viewController_ != nullptr) viewController_->viewDidLayoutSubviews();
  }
  // Walked by position, taking no memory, as the system's layout takes none
  // of the app's: a layout step may add or remove subviews, and a view it
  // moves past keeps its need of layout for the next pass.
  for (std::size_t i = 0; i < subviews_.size(); ++i) {
    // The copy keeps the subview alive while its layout runs, even when that layout removes it;
    // the size is read again on each turn because the vector may change.
    const std::shared_ptr<View> subview = subviews_[i];
    subview->layoutIfNeeded();
  }
}

Size View::sizeThatFits(Size) const { return bounds_.size; }

void View::sizeToFit() {
  // Keeps the frame's origin, so the view grows or shrinks from its top left corner.
  const Rect current = frame();
  setFrame(Rect(current.origin, sizeThatFits(current.size)));
}

// The root's own frame is not added. Example: a view at frame origin (10,20) with bounds origin
// 0,0, inside a superview at (100,0) whose bounds origin is (0,5), gives (110,15).
Point View::offsetInRoot(const View** root) const {
  Point offset;
  const View* current = this;
  while (current->superview_ != nullptr) {
    const Rect frame = current->frame();
    offset.x += frame.origin.x - current->bounds_.origin.x;
    offset.y += frame.origin.y - current->bounds_.origin.y;
    current = current->superview_;
  }
  *root = current;
  return offset;
}

Point View::convertPoint(Point point, const View* to) const {
  // With no other view given, the target is the window; when there is no window either, the result
  // is in the root's coordinates.
  if (to == nullptr) to = window();
  const View* ownRoot = nullptr;
  const Point own = offsetInRoot(&ownRoot);
  if (to == nullptr) return Point{point.x + own.x, point.y + own.y};
  const View* otherRoot = nullptr;
  const Point other = to->offsetInRoot(&otherRoot);
  Point result{point.x + own.x - other.x, point.y + own.y - other.y};
  // When the roots differ but one of them is not a window, no screen correction is added and the
  // result is the plain difference of the two offsets.
  if (ownRoot != otherRoot) {
    const auto* ownWindow = dynamic_cast<const Window*>(ownRoot);
    const auto* otherWindow = dynamic_cast<const Window*>(otherRoot);
    if (ownWindow != nullptr && otherWindow != nullptr) {
      // Through the screen: each window's frame is its place on it.
      result.x += ownWindow->frame().origin.x - otherWindow->frame().origin.x;
      result.y += ownWindow->frame().origin.y - otherWindow->frame().origin.y;
    }
  }
  return result;
}

Rect View::convertRect(Rect rect, const View* to) const { return Rect(convertPoint(rect.origin, to), rect.size); }

Rect View::convertRectFrom(Rect rect, const View* from) const {
  // `from` converts towards this view; when there is no window at all, the rectangle comes back
  // unchanged.
  if (from == nullptr) from = window();
  if (from == nullptr) return rect;
  return Rect(from->convertPoint(rect.origin, this), rect.size);
}

EdgeInsets View::safeAreaInsets() const {
  const Window* root = window();
  if (root == nullptr) return {};
  // The window's safe rectangle, brought into this view's coordinates, is compared edge by edge
  // with the view's bounds, and each inset is kept at zero or more. A view whose bounds run from y
  // 0 while the safe area starts at y 44 gets a top inset of 44; a view lying wholly inside the
  // safe area gets zeros.
  const Rect safe = convertRectFrom(root->bounds().insetBy(root->safeAreaInsets()), root);
  return EdgeInsets{std::max(0.0, safe.minY() - bounds_.minY()), std::max(0.0, safe.minX() - bounds_.minX()),
                    std::max(0.0, bounds_.maxY() - safe.maxY()), std::max(0.0, bounds_.maxX() - safe.maxX())};
}

void View::addGestureRecognizer(std::shared_ptr<TapGestureRecognizer> recognizer) {
  if (!recognizer) return;
  recognizers_.reserve(recognizers_.size() + 1);  // first, as in addSubview
  // Taken off its previous view first, which may be this same view, so it sits on at most one view
  // and is held only once in recognizers_.
  if (recognizer->view_ != nullptr) recognizer->view_->removeGestureRecognizer(*recognizer);
  recognizer->view_ = this;
  recognizers_.push_back(std::move(recognizer));
}

void View::removeGestureRecognizer(const TapGestureRecognizer& recognizer) {
  // Clears the recogniser's view as it is dropped; a recogniser that is not held here changes
  // nothing.
  std::erase_if(recognizers_, [&](const std::shared_ptr<TapGestureRecognizer>& held) {
    if (held.get() != &recognizer) return false;
    held->view_ = nullptr;
    return true;
  });
}

View* View::hitTest(Point point) {
  // This view is tested before its subviews, so a hidden, faded or non-interactive view, or a
  // point outside its bounds, cuts off its whole subtree.
  if (hidden_ || alpha_ < kMinimumTouchableAlpha || !userInteractionEnabled_ || !bounds_.contains(point)) {
    return nullptr;
  }
  // Reverse order visits the topmost subview first, so the first hit found is the one on top.
  for (auto subview = subviews_.rbegin(); subview != subviews_.rend(); ++subview) {
    const Rect frame = (*subview)->frame();
    const Rect& bounds = (*subview)->bounds_;
    // Moves the point into the subview's coordinates: less its frame origin, plus its bounds
    // origin.
    const Point inside{point.x - frame.origin.x + bounds.origin.x, point.y - frame.origin.y + bounds.origin.y};
    if (View* hit = (*subview)->hitTest(inside)) return hit;
  }
  // No subview took the touch, so it lands on this view.
  return this;
}

}  // namespace QuorvelAds
