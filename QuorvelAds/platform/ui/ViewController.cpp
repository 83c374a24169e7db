/*
 * Runs modal presentation and dismissal in two halves each: the first runs at once inside present
 * or dismiss, the second on a later turn of the main run loop. Each call of a step goes through
 * runAsOwners into one StepCalls, which runs it as the SDK's or the host's code and, at finish,
 * lets exceptions go on once every call has run. startPresentation links the controllers and
 * places the view, undoing the links when something throws, then posts endPresentation.
 * startDismissal queues completions on the dismissed controller, and scheduleDismissalEnd either
 * posts endDismissal or moves a timer made in advance. endDismissal walks the stack topmost first,
 * removing views and cutting links before it runs the queued completions.
 */
#include "QuorvelAds/platform/ui/ViewController.h"

#include <string_view>
#include <utility>

#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/OutOfMemory.h"
#include "QuorvelAds/platform/StepCalls.h"
#include "QuorvelAds/platform/Timer.h"
#include "QuorvelAds/platform/device/DevicePlatform.h"
#include "QuorvelAds/platform/ui/PresentationAnimation.h"
#include "QuorvelAds/platform/ui/SDKViewController.h"
#include "QuorvelAds/platform/ui/Window.h"

namespace QuorvelAds {
namespace {

// Names handed to the SDK's guards for the calls they drop.
constexpr std::string_view kSDKCall = "A view controller's call of the SDK";
constexpr std::string_view kRelease = "A view controller's release";

// The calls of one step of a transition (appearance calls, layout,
// completions), each run as its owner's code (StepCalls.h).
template <class Call>
void runAsOwners(StepCalls& calls, bool bySDK, Call&& call) {
  // The path is chosen for each call, so one step may mix the SDK's calls and the host's.
  if (bySDK) {
    calls.runSDK(kSDKCall, std::forward<Call>(call));
  } else {
    calls.runHost(std::forward<Call>(call));
  }
}

}  // namespace

bool wasPresentedAnimated(const ViewController& controller) { return controller.presentedAnimated_; }

bool wasDismissedAnimated(const ViewController& controller) { return controller.dismissedAnimated_; }

void markAsSDKController(ViewController& controller) noexcept { controller.sdkController_ = true; }

bool isMarkedAsSDKController(const ViewController& controller) noexcept { return controller.sdkController_; }

bool presentForSDK(ViewController& presenter, std::shared_ptr<ViewController> controller, bool animated,
                   std::function<void()> completion) {
  // Tags the completion as the SDK's; everything else is as in present.
  return presenter.startPresentation(std::move(controller), animated, {std::move(completion), true});
}

void dismissForSDK(ViewController& controller, bool animated, std::function<void()> completion,
                   const std::function<void()>& steps) {
  controller.startDismissal(animated, {std::move(completion), true}, steps);
}

void prepareDismissalEnd(ViewController& controller) {
  // A second call keeps the first timer and makes nothing new.
  if (controller.preparedDismissalEnd_) return;
  // Repeating at an interval that never comes round: after each end it is
  // parked again, in its own node, which takes no memory (EventLoop.h).
  controller.preparedDismissalEnd_ = std::make_shared<Timer>(
      Timer::scheduled(EventLoop::main(), Duration::max(), true, [weakController = controller.weak_from_this()] {
        // Held weakly, so the timer does not keep the controller alive; once the controller is
        // gone, a firing does nothing.
        if (const std::shared_ptr<ViewController> self = weakController.lock()) self->preparedDismissalEnded();
      }));
}

ViewController::~ViewController() {
  // A controller whose view never loaded has no view to detach.
  if (!view_) return;
  view_->viewController_ = nullptr;
  // Only a view that this controller's presentation placed leaves its superview; a view the host
  // placed stays where it is.
  if (viewPlacedByPresentation_) dropIfMemoryRunsOutInDestructor(kRelease, [&] { view_->removeFromSuperview(); });
}

const std::shared_ptr<View>& ViewController::view() {
  if (!view_) {
    loadView();
    // An override of loadView that sets no view falls back to the base one; viewDidLoad runs only
    // once a load has gone through.
    if (!view_) ViewController::loadView();
    viewDidLoad();
  }
  return view_;
}

void ViewController::loadView() {
  // Sized to the main screen with its origin at 0,0; a presentation later sets the frame to the
  // window's bounds.
  setView(std::make_shared<View>(Rect(Point{}, DevicePlatform::current()->mainScreenSize())));
}

void ViewController::setView(std::shared_ptr<View> view) {
  // The old view's back pointer is cleared first, so it never names a controller that no longer
  // owns it.
  if (view_) view_->viewController_ = nullptr;
  view_ = std::move(view);
  if (view_) view_->viewController_ = this;
}

bool ViewController::present(std::shared_ptr<ViewController> controller, bool animated,
                             std::function<void()> completion) {
  // The host's entry point: the completion runs as the host's code.
  return startPresentation(std::move(controller), animated, {std::move(completion), false});
}

bool ViewController::startPresentation(std::shared_ptr<ViewController> controller, bool animated,
                                       Completion completion) {
  // Each refusal comes before any change, so a refused call leaves every controller as it was.
  if (!controller || controller.get() == this || presented_) return false;
  if (!controller->presenting_.expired()) return false;
  if (controller->isViewLoaded() && controller->view_->superview() != nullptr) return false;
  // The presenter's view is not loaded here: a presenter without a loaded view has no window and
  // refuses.
  Window* window = view_ ? view_->window() : nullptr;
  if (window == nullptr) return false;

  // The links are set before anything can throw; the outer catch undoes them.
  presented_ = controller;
  controller->presenting_ = weak_from_this();
  controller->beingPresented_ = true;
  controller->presentedAnimated_ = animated;
  // What can run out of memory (the view, loaded now if need be, its place
  // in the window, the task that ends the presentation) either all goes
  // through or is undone: a presentation that throws changed nothing.
  ViewController& shownController = *controller;
  try {
    const std::shared_ptr<View>& shown = shownController.view();
    // The task takes over the caller's reference, so from here presented_ and the task are what
    // hold the controller.
    Task end = [controller = std::move(controller), animated, completion = std::move(completion)] {
      controller->endPresentation(animated, completion);
    };
    shown->setFrame(window->bounds());
    window->addSubview(shown);
    try {
      EventLoop::main().post(std::move(end));
    } catch (...) {
      // When posting fails, the view leaves the window again, so the window is as it was.
      shown->removeFromSuperview();
      throw;
    }
  } catch (...) {
    shownController.presenting_.reset();
    shownController.beingPresented_ = false;
    // Last: the link may hold the controller's only reference (the task that
    // held the other went with the unwinding).
    presented_.reset();
    throw;
  }
  // Set only once everything that can throw has gone through, so the destructor and endDismissal
  // remove only views a presentation really placed.
  shownController.viewPlacedByPresentation_ = true;
  StepCalls calls;
  const bool bySDK = shownController.isSDKController();
  // Layout, then viewWillAppear, each as the presented controller's owner's code; finish lets the
  // first exception go on after both have run.
  runAsOwners(calls, bySDK, [&] { shownController.view_->layoutIfNeeded(); });
  runAsOwners(calls, bySDK, [&] { shownController.viewWillAppear(animated); });
  calls.finish();
  return true;
}

void ViewController::endPresentation(bool animated, const Completion& completion) {
  // Cleared before the calls, so viewDidAppear and the completion see the presentation as over.
  beingPresented_ = false;
  StepCalls calls;
  runAsOwners(calls, isSDKController(), [&] { viewDidAppear(animated); });
  // The completion still runs when viewDidAppear threw, because both are collected in one
  // StepCalls.
  if (completion.call) runAsOwners(calls, completion.bySDK, completion.call);
  calls.finish();
}

void ViewController::dismiss(bool animated, std::function<void()> completion) {
  startDismissal(animated, {std::move(completion), false}, nullptr);
}

void ViewController::startDismissal(bool animated, Completion completion, const std::function<void()>& sdkSteps) {
  // A presenter dismisses what it presents; otherwise a presented controller dismisses itself; a
  // controller that is neither has nothing to dismiss.
  std::shared_ptr<ViewController> target = presented_;
  if (!target && !presenting_.expired()) target = shared_from_this();
  StepCalls calls;
  if (!target) {
    if (completion.call) {
      // With nothing to dismiss, only the completion runs, on a later turn; without a completion
      // nothing is posted.
      EventLoop::main().post([completion = std::move(completion)] {
        StepCalls completing;
        runAsOwners(completing, completion.bySDK, completion.call);
        completing.finish();
      });
    }
  } else {
    const bool added = static_cast<bool>(completion.call);
    // The completion joins the target's queue even while a dismissal is under way, so one end runs
    // every queued completion in order.
    if (added) target->dismissalCompletions_.push_back(std::move(completion));
    // Only the first dismissal schedules an end and sends viewWillDisappear; later ones only add
    // their completions.
    if (!target->beingDismissed_) {
      try {
        target->scheduleDismissalEnd(animated);
      } catch (...) {
        // Nothing changed: the completion was not taken either.
        if (added) target->dismissalCompletions_.pop_back();
        throw;
      }
      // The flags are set only after the end is scheduled, so a throw leaves the controller not
      // being dismissed.
      target->beingDismissed_ = true;
      target->dismissedAnimated_ = animated;
      target->visitStackTopmostFirst([&](ViewController& controller) {
        runAsOwners(calls, controller.isSDKController(), [&] { controller.viewWillDisappear(animated); });
      });
    }
  }
  // Taken: the SDK's steps run whole, whatever the host's calls above threw.
  if (sdkSteps) runAsOwners(calls, true, sdkSteps);
  calls.finish();
}

void ViewController::scheduleDismissalEnd(bool animated) {
  // The prepared timer is moved to now and takes no memory; heldUntilDismissed_ keeps the
  // controller alive as a posted task's capture would.
  if (preparedDismissalEnd_) {
    // A timer that is scheduled moves in its own node.
    preparedDismissalEnd_->setFireDate(EventLoop::main().now());
    heldUntilDismissed_ = shared_from_this();
    return;
  }
  // Otherwise a posted task holds the controller until its end runs; a failed post throws out to
  // startDismissal, which takes the completion back.
  EventLoop::main().post([target = shared_from_this(), animated] { target->endDismissal(animated); });
}

void ViewController::preparedDismissalEnded() {
  // Only a dismissal moves the timer; held until its end has run.
  const std::shared_ptr<ViewController> held = std::move(heldUntilDismissed_);
  // A firing with nothing held does nothing; the animated flag is the one startDismissal stored.
  if (held) endDismissal(dismissedAnimated_);
}

template <class Visit>
void ViewController::visitStackTopmostFirst(const Visit& visit) {
  // Held for the visit: the visit may cut the link that holds it.
  if (const std::shared_ptr<ViewController> above = presented_) above->visitStackTopmostFirst(visit);
  visit(*this);
}

void ViewController::endDismissal(bool animated) {
  StepCalls calls;
  visitStackTopmostFirst([&](ViewController& controller) {
    const bool bySDK = controller.isSDKController();
    // Cleared before the removal, so a throwing removal is never attempted again.
    if (controller.viewPlacedByPresentation_) {
      controller.viewPlacedByPresentation_ = false;
      runAsOwners(calls, bySDK, [&] { controller.view_->removeFromSuperview(); });
    }
    runAsOwners(calls, bySDK, [&] { controller.viewDidDisappear(animated); });
  });
  // A second pass cuts the links only once every view is gone; resetting a presenter's presented_
  // may drop a controller's last link, but the visit's own copy keeps it alive.
  visitStackTopmostFirst([](ViewController& controller) {
    if (const auto presenter = controller.presenting_.lock()) presenter->presented_.reset();
    controller.presenting_.reset();
    controller.beingPresented_ = false;
  });
  // Only the target's flag is cleared: the controllers above it were never marked as being
  // dismissed.
  beingDismissed_ = false;
  // Moved out before running, so a completion that dismisses this controller again queues into a
  // fresh list rather than the one being walked; clear() leaves the moved-from vector surely
  // empty.
  const std::vector<Completion> completions = std::move(dismissalCompletions_);
  dismissalCompletions_.clear();
  // Each completion runs as its writer's code, and all of them run even when one throws.
  for (const Completion& completion : completions) runAsOwners(calls, completion.bySDK, completion.call);
  calls.finish();
}

}  // namespace QuorvelAds
