// ViewController (headless): owns a view, loaded on first use, and presents
// other controllers modally. Controllers are made with std::make_shared.
// Main thread only, like the platform's.
//
// View: the first call of `view()` runs `loadView` (by default a plain view
// as big as the main screen; an override calls the base first, or sets its
// own view with `setView`), then `viewDidLoad`. When the view has been laid
// out, `viewDidLayoutSubviews` runs (View.h).
//
// Presentation, as on the platform:
// - `present` puts the controller's view on top of the presenter's window,
//   filling it, and links the two at once (`presentedViewController`,
//   `presentingViewController`); `viewWillAppear` runs at once,
//   `viewDidAppear` and the completion on a later turn of the main run loop.
//   The presenter holds the presented controller, which holds its presenter
//   weakly.
// - It refuses (gives false; nothing happens, no completion) when the
//   presenter already presents a controller, when the presenter's view is not
//   in a window, or when the controller is already presented or its view is
//   already in a tree.
// - `dismiss` on a presenter dismisses what it presents; on a presented
//   controller, the controller itself. The dismissed controller and every
//   controller presented above it get `viewWillDisappear` at once; on a later
//   turn their views leave the window, they get `viewDidDisappear`, the links
//   are cut and the completion runs. With nothing to dismiss, only the
//   completion runs on a later turn. A dismissal asked for while one is under
//   way adds its completion to it. The later turn is a task posted to the
//   main run loop, unless the dismissed controller's end was made in
//   advance (the SDK's full-screen ads, SDKViewController.h): then a
//   dismissal without a completion takes no memory.
// - Whether each step was animated changes no timing; tests read it
//   (PresentationAnimation.h).
// - The root controller of a window gets its appearance calls at once when
//   it is set and when it is replaced (Window.h).
//
// Whose code: code is its writer's. A controller's appearance calls (and
// the layout of its view that a presentation runs) run as its owner's code.
// A host's controller (the default: every controller a host makes or
// subclasses) runs them as the host's: what they throw goes on out of the
// call (present, dismiss) or out of the run loop to the host, past the SDK's
// guards. The SDK marks the controllers it makes itself (its full-screen
// ads, the App Store sheet, its alerts) as its own: theirs are the SDK's
// work, and memory that runs out in one of them drops that call alone, with
// a line in the SDK's log. A completion passed to `present` or `dismiss` is
// the host's, whichever controller it presents or dismisses (the SDK's own
// transitions pass theirs through functions of its own). Either way every
// step of a transition completes: a call that throws does not stop the
// calls after it (a completion that follows a throwing viewDidAppear still
// runs), the first exception goes on once they have run, and a later one at
// the loop's next turn. `present` and `dismiss` either start their
// transition or, when memory runs out before it has started, throw
// std::bad_alloc having changed nothing. The first `view()`, which loads the
// view, throws it having loaded none (the next call loads it).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "QuorvelAds/QuorvelExport.h"
#include "QuorvelAds/platform/ui/InterfaceOrientation.h"
#include "QuorvelAds/platform/ui/View.h"

namespace QuorvelAds {

class Timer;

class QUORVEL_EXPORT ViewController : public std::enable_shared_from_this<ViewController> {
 public:
  // How a presented controller covers its presenter. Both cover the whole
  // window here; full screen is what the SDK's controllers ask for.
  enum class ModalPresentationStyle { automatic, fullScreen };

  ViewController() = default;
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;
  virtual ~ViewController();

  // The view, loaded on first use.
  const std::shared_ptr<View>& view();
  bool isViewLoaded() const { return view_ != nullptr; }

  bool present(std::shared_ptr<ViewController> controller, bool animated, std::function<void()> completion = nullptr);
  void dismiss(bool animated, std::function<void()> completion = nullptr);

  const std::shared_ptr<ViewController>& presentedViewController() const { return presented_; }
  std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }
  // Between `present` and its completion, and between `dismiss` and its.
  bool isBeingPresented() const { return beingPresented_; }
  bool isBeingDismissed() const { return beingDismissed_; }

  ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
  void setModalPresentationStyle(ModalPresentationStyle style) { presentationStyle_ = style; }
  // What the controller asks of the system while it is on screen.
  virtual bool prefersStatusBarHidden() const { return false; }
  virtual bool prefersHomeIndicatorAutoHidden() const { return false; }
  virtual InterfaceOrientationMask supportedInterfaceOrientations() const { return kOrientationAllButUpsideDown; }

  // Hooks for subclasses (see above).
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool /*animated*/) {}
  virtual void viewDidAppear(bool /*animated*/) {}
  virtual void viewWillDisappear(bool /*animated*/) {}
  virtual void viewDidDisappear(bool /*animated*/) {}
  virtual void viewDidLayoutSubviews() {}

 protected:
  void setView(std::shared_ptr<View> view);

 private:
  // The SDK marks the controllers it makes and runs its own transitions
  // (SDKViewController.h); the functions are not exported, so a host cannot
  // call them.
  friend void markAsSDKController(ViewController& controller) noexcept;
  friend bool isMarkedAsSDKController(const ViewController& controller) noexcept;
  friend bool presentForSDK(ViewController& presenter, std::shared_ptr<ViewController> controller, bool animated,
                            std::function<void()> completion);
  friend void dismissForSDK(ViewController& controller, bool animated, std::function<void()> completion,
                            const std::function<void()>& steps);
  friend void prepareDismissalEnd(ViewController& controller);

  // A completion, with whose code it is (see above).
  struct Completion {
    std::function<void()> call;
    bool bySDK = false;
  };

  // Whether this controller's appearance calls are the SDK's code.
  bool isSDKController() const { return sdkController_; }
  // `present` and `dismiss`, with the completion's writer; `sdkSteps`: the
  // SDK's own steps that go with a dismissal (SDKViewController.h).
  QUORVEL_HIDDEN bool startPresentation(std::shared_ptr<ViewController> controller, bool animated,
                                        Completion completion);
  QUORVEL_HIDDEN void startDismissal(bool animated, Completion completion, const std::function<void()>& sdkSteps);
  // Has the dismissal of this controller end on a later turn: the end made
  // in advance, moved to now, or a task posted. Throws std::bad_alloc having
  // changed nothing when memory does not suffice for the task.
  QUORVEL_HIDDEN void scheduleDismissalEnd(bool animated);
  // The end made in advance has come.
  QUORVEL_HIDDEN void preparedDismissalEnded();
  // Runs `visit` on every controller a dismissal of this one removes: those
  // presented above it, the topmost first, then this one. Takes no memory.
  template <class Visit>
  void visitStackTopmostFirst(const Visit& visit);
  // The second halves, on a later turn of the main run loop.
  QUORVEL_HIDDEN void endPresentation(bool animated, const Completion& completion);
  QUORVEL_HIDDEN void endDismissal(bool animated);

  std::shared_ptr<View> view_;
  std::shared_ptr<ViewController> presented_;
  std::weak_ptr<ViewController> presenting_;
  ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::automatic;
  bool beingPresented_ = false;
  bool beingDismissed_ = false;
  bool sdkController_ = false;
  // The view was put in a window by a presentation (and leaves it with the
  // dismissal, or with this controller).
  bool viewPlacedByPresentation_ = false;
  std::vector<Completion> dismissalCompletions_;
  // The end of a dismissal of this controller, made in advance
  // (prepareDismissalEnd): a timer parked at a date that never comes, which
  // a dismissal moves to now, taking no memory; and this controller, held
  // from then until its end has run, as a posted end would hold it.
  std::shared_ptr<Timer> preparedDismissalEnd_;
  std::shared_ptr<ViewController> heldUntilDismissed_;
  // Whether the last presentation and the last dismissal were animated: what
  // the SDK asked for, which tests read (PresentationAnimation.h).
  bool presentedAnimated_ = false;
  bool dismissedAnimated_ = false;
  friend bool wasPresentedAnimated(const ViewController& controller);
  friend bool wasDismissedAnimated(const ViewController& controller);
};

}  // namespace QuorvelAds
