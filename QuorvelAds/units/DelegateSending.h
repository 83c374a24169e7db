// sendToDelegate: the one way the ad units and their views call a host's
// delegate (QVBannerDelegate, QVInterstitialDelegate, QVNativeDelegate).
//
// - The unit keeps its delegate weakly; a send takes a strong reference when
//   it is delivered, and sends nothing once the delegate is gone.
// - Every callback reaches the host on the main thread: on the main thread it
//   is delivered at once, allocating nothing; from any other thread it is
//   posted to the main run loop (and the delegate is looked up only when it
//   runs there).
// - The unit is held strongly until the callback has returned, so the callback
//   may borrow it as a reference even when the host releases its unit inside.
// - What leaves the host's callback (an exception) leaves the send as it is:
//   on the main thread nothing of the SDK comes between the send and the
//   callback, so that an exception out of a send is the host's own. The
//   callback runs as the host's code (callHost, platform/OutOfMemory.h), so
//   that memory that runs out in it goes on to the host too, past every
//   guard of the SDK's tasks.
//
// Optional callbacks need no check of their own: a delegate that does not
// override one inherits the default that does nothing.
//
//   sendToDelegate(delegate_, shared_from_this(), &QVBannerDelegate::qvBannerModalDidHide);
//   sendToDelegate(delegate_, shared_from_this(),
//                  [view](QVBannerDelegate& delegate, QVBanner& banner) { delegate.qvBannerDidLoad(banner, view); });
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "QuorvelAds/platform/MainLoopCallback.h"
#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/OutOfMemory.h"

namespace QuorvelAds {

// `callback` is invoked as callback(Delegate&, Unit&): a member function
// pointer of the delegate or any callable.
template <typename Delegate, typename Unit, typename Callback>
void sendToDelegate(std::weak_ptr<Delegate> delegate, std::shared_ptr<Unit> unit, Callback callback) {
  if (isMainThread()) {
    if (const std::shared_ptr<Delegate> receiver = delegate.lock()) {
      callHost([&] { std::invoke(callback, *receiver, *unit); });
    }
    return;
  }
  onMainLoop(std::move(delegate), [unit = std::move(unit), callback = std::move(callback)](Delegate& receiver) {
    callHost([&] { std::invoke(callback, receiver, *unit); });
  })();
}

}  // namespace QuorvelAds
