// The SDK's own view controllers and transitions: their appearance calls
// and completions are the SDK's code, not the host's (ViewController.h).
#pragma once

#include <functional>
#include <memory>

#include "QuorvelAds/platform/ui/ViewController.h"

namespace QuorvelAds {

// Marks `controller`, made by the SDK, as its own; once, before it is shown.
void markAsSDKController(ViewController& controller) noexcept;
bool isMarkedAsSDKController(const ViewController& controller) noexcept;

// `presenter.present(controller, animated, completion)` with a completion
// of the SDK's: memory that runs out in it drops it alone (a host's
// callback inside it still throws to the host).
bool presentForSDK(ViewController& presenter, std::shared_ptr<ViewController> controller, bool animated,
                   std::function<void()> completion);

// `controller.dismiss(animated, completion)` with a completion of the SDK's,
// and `steps`, the SDK's own steps that go with the dismissal: they run once
// the dismissal has been taken (after the appearance calls of its start, or
// with the completion added to a dismissal under way), as the SDK's code.
// A host's appearance call that throws leaves them whole: its exception goes
// on once they have run (a host's callback among the steps that throws too
// goes on at the loop's next turn). When memory runs out before the
// dismissal is taken, throws std::bad_alloc having changed nothing and run
// no step.
void dismissForSDK(ViewController& controller, bool animated, std::function<void()> completion,
                   const std::function<void()>& steps = nullptr);

// Makes, in advance, the end of every later dismissal that takes
// `controller` (made with std::make_shared, as every controller is), so
// that dismissing it takes no memory unless a completion is added: a timer
// of the main run loop parked at a date that never comes, which each
// dismissal moves to now and which parks itself again once it has fired.
// For the SDK's full-screen ads, whose close must not wait for memory.
// Throws std::bad_alloc having made nothing.
void prepareDismissalEnd(ViewController& controller);

}  // namespace QuorvelAds
