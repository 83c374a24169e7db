// How a controller of the SDK's goes with a dismissal that takes it off the
// screen, whoever asked for it: its own, or that of a controller it is
// presented over; the SDK's, or the host's (a game's "dismiss the topmost
// screen" helper, a dismiss of the controller that presents it). Called from
// the controller's viewWillDisappear, and from its viewDidDisappear for a
// controller presented over one whose dismissal was under way already (it
// heard no viewWillDisappear). Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "QuorvelAds/platform/OutOfMemory.h"
#include "QuorvelAds/platform/ui/SDKViewController.h"
#include "QuorvelAds/platform/ui/ViewController.h"

namespace QuorvelAds {

// The controller whose dismissal, under way, takes `controller` off the
// screen: `controller` itself, or one it is presented over; none when no
// dismissal under way takes it. Takes no memory.
std::shared_ptr<ViewController> dismissalTaking(ViewController& controller);

enum class DismissalJoined {
  // No dismissal under way takes the controller (an appearance call of
  // something else): nothing was done.
  none,
  // `atItsEnd` runs when the dismissal ends, once the controllers it takes
  // are no longer linked to their presenters.
  awaitingItsEnd,
  // The end cannot be awaited (memory ran out, which the log says, or the
  // dismissed controller has no presenter left): the controller's
  // viewDidDisappear is the last it hears of the dismissal.
  notAwaited,
};

// Joins the dismissal under way that takes `controller` off the screen with
// `atItsEnd`, a completion of the SDK's (SDKViewController.h). `what` names
// the wait in the log line when memory does not suffice for it.
template <class AtItsEnd>
DismissalJoined joinDismissalUnderWay(ViewController& controller, bool animated, std::string_view what,
                                      AtItsEnd&& atItsEnd) {
  const std::shared_ptr<ViewController> dismissed = dismissalTaking(controller);
  if (!dismissed) return DismissalJoined::none;
  const std::shared_ptr<ViewController> presenter = dismissed->presentingViewController();
  // The completion is made inside the guard: making it may take memory.
  const bool awaited = presenter && dropIfMemoryRunsOut(what, [&] {
                         dismissForSDK(*presenter, animated, std::function<void()>(std::forward<AtItsEnd>(atItsEnd)));
                       });
  return awaited ? DismissalJoined::awaitingItsEnd : DismissalJoined::notAwaited;
}

}  // namespace QuorvelAds
