// View (headless): a rectangle of the interface, with the properties the
// SDK's views set and the tree they live in. Nothing is drawn: tests read the
// properties back, and play the user's taps at a window
// (HeadlessPlatform::tap). Views are made with std::make_shared (a superview
// owns its subviews through shared pointers). Main thread only, like the
// platform's views.
//
// Geometry, in points, as on the platform (no transforms):
// - `center` is the view's centre in its superview's coordinates; `bounds`
//   is the view in its own coordinates (origin: the coordinate of its top
//   left corner, usually 0,0; size: its size). `frame`, the view's rectangle
//   in its superview, follows from the two: setting the frame sets the centre
//   and the bounds' size; setting the bounds keeps the centre.
// - Conversions between two views of one tree go through their common
//   coordinates; between two windows, through the screen (each window's
//   frame). `nullptr` as the other view means the view's window.
// - Safe-area insets: how far the window's safe area (the window less its
//   own insets, Window::setSafeAreaInsets) lies inside each edge of the view;
//   zero outside a window.
//
// Tree: `subviews` are in stacking order, the last on top. Adding a view that
// has a superview moves it; `didMoveToSuperview` runs on the view after each
// change of superview, also when its superview is destroyed.
//
// Layout: changing a view's size, or adding or removing its subviews, marks
// it as needing layout; a view in a window then gets a layout pass on a later
// turn of the main run loop (one pass per window and turn), and
// `layoutIfNeeded` runs one at once. A pass goes top-down through the views
// that need it: `layoutSubviews`, then the owning view controller's
// `viewDidLayoutSubviews`.
//
// Touches: a tap lands on the topmost view under the finger that accepts
// touches: not hidden, alpha of at least 0.01, user interaction enabled, for
// the view and every superview, and the point inside each of them.
//
// Memory: `addSubview` and `addGestureRecognizer` throw std::bad_alloc when
// memory runs out, having moved nothing (the view, or the recogniser, stays
// where it was); the other calls take no memory of their own (a subclass's
// layoutSubviews is its writer's code).
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "QuorvelAds/QuorvelExport.h"
#include "QuorvelAds/platform/ui/Color.h"
#include "QuorvelAds/platform/ui/Geometry.h"

namespace QuorvelAds {

class TapGestureRecognizer;
class ViewController;
class Window;

class QUORVEL_EXPORT View : public std::enable_shared_from_this<View> {
 public:
  explicit View(Rect frame = {});
  View(const View&) = delete;
  View& operator=(const View&) = delete;
  virtual ~View();

  // Geometry (see above).
  Rect frame() const;
  void setFrame(Rect frame);
  Rect bounds() const { return bounds_; }
  void setBounds(Rect bounds);
  Point center() const { return center_; }
  void setCenter(Point center) { center_ = center; }

  // Appearance.
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  double alpha() const { return alpha_; }
  void setAlpha(double alpha) { alpha_ = alpha; }
  // None: transparent.
  const std::optional<Color>& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::optional<Color> color) { backgroundColor_ = color; }
  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double width) { borderWidth_ = width; }
  const Color& borderColor() const { return borderColor_; }
  void setBorderColor(Color color) { borderColor_ = color; }
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double radius) { cornerRadius_ = radius; }
  // Whether subviews are cut to the view's bounds (and rounded corners).
  bool clipsToBounds() const { return clipsToBounds_; }
  void setClipsToBounds(bool clips) { clipsToBounds_ = clips; }
  // Whether the view takes touches (true for plain views).
  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }

  // Tree.
  View* superview() const { return superview_; }
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  // Adds `view` on top of the others (moving it from its superview, if
  // any). Adding this view itself or one of its superviews does nothing.
  // Taken by value: the caller may name an element of the old superview's
  // subviews, which the move takes out.
  void addSubview(std::shared_ptr<View> view);
  void removeFromSuperview();
  void bringSubviewToFront(const View& view);
  void sendSubviewToBack(const View& view);
  // Whether this view is `view` or lies inside it.
  bool isDescendantOf(const View& view) const;
  // The window at the root of the view's tree; none when the root is not a window.
  virtual Window* window() const;
  virtual void didMoveToSuperview() {}

  // Layout (see above).
  void setNeedsLayout();
  void layoutIfNeeded();
  bool needsLayout() const { return needsLayout_; }
  virtual void layoutSubviews() {}
  // The size the view would like within `size`: its current size unless a
  // subclass knows better. `sizeToFit` gives the view that size.
  virtual Size sizeThatFits(Size size) const;
  void sizeToFit();

  // Coordinates (see above).
  Point convertPoint(Point point, const View* to) const;
  Rect convertRect(Rect rect, const View* to) const;
  Rect convertRectFrom(Rect rect, const View* from) const;
  virtual EdgeInsets safeAreaInsets() const;

  // Gesture recognisers, which the view owns; each fires at a tap on the
  // view or inside it (HeadlessPlatform::tap).
  void addGestureRecognizer(std::shared_ptr<TapGestureRecognizer> recognizer);
  void removeGestureRecognizer(const TapGestureRecognizer& recognizer);
  const std::vector<std::shared_ptr<TapGestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

  // The deepest view that a touch at `point` (in this view's coordinates)
  // lands on; none when this view does not take it.
  View* hitTest(Point point);

 private:
  friend class ViewController;

  // The offset that takes this view's coordinates to its root's.
  QUORVEL_HIDDEN Point offsetInRoot(const View** root) const;
  QUORVEL_HIDDEN void setSuperview(View* superview);
  QUORVEL_HIDDEN std::vector<std::shared_ptr<View>>::iterator findSubview(const View& view);

  Point center_;
  Rect bounds_;
  bool hidden_ = false;
  double alpha_ = 1;
  std::optional<Color> backgroundColor_;
  double borderWidth_ = 0;
  Color borderColor_;
  double cornerRadius_ = 0;
  bool clipsToBounds_ = false;
  bool userInteractionEnabled_ = true;
  bool needsLayout_ = true;

  View* superview_ = nullptr;
  std::vector<std::shared_ptr<View>> subviews_;
  std::vector<std::shared_ptr<TapGestureRecognizer>> recognizers_;
  // The controller whose view this is (it owns the view and clears this).
  ViewController* viewController_ = nullptr;
};

}  // namespace QuorvelAds
