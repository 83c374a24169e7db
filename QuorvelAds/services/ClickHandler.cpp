#include "QuorvelAds/services/ClickHandler.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "QuorvelAds/core/ErrorDescription.h"
#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/Logger.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/core/TrackingRequest.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/MainLoopCallback.h"
#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/OutOfMemory.h"
#include "QuorvelAds/platform/QuotedText.h"
#include "QuorvelAds/platform/StepCalls.h"
#include "QuorvelAds/platform/ui/Application.h"
#include "QuorvelAds/platform/ui/DismissalUnderWay.h"
#include "QuorvelAds/platform/ui/NotificationCenter.h"
#include "QuorvelAds/platform/ui/SDKViewController.h"
#include "QuorvelAds/services/ClickHosts.h"
#include "QuorvelAds/services/StoreProductParameters.h"

namespace QuorvelAds {

namespace {

using Reason = Tolvar_SDKError::Reason;

void logLoadTime(std::int64_t milliseconds) {
  Tolvar_SDKMetric metric;
  metric.setType(Tolvar_SDKMetricType::iosStoreKitLoadTimeMs);
  metric.setValueInt64(milliseconds);
  Logger::shared().logMetric(metric);
}

// Click URLs that run script or reach the device's own files rather than
// take the user anywhere: a click never opens them, whichever ad sent them.
bool isRefusedClickURL(const URL& url) {
  constexpr std::array<std::string_view, 3> kRefusedSchemes = {"javascript", "file", "data"};
  return std::any_of(kRefusedSchemes.begin(), kRefusedSchemes.end(),
                     [&url](std::string_view scheme) { return url.hasScheme(scheme); });
}

// Whether `presenter` can present a controller now (ViewController::present
// refuses otherwise, and its completion would never come).
bool canPresent(ViewController& presenter) {
  return !presenter.presentedViewController() && presenter.isViewLoaded() && presenter.view()->window() != nullptr;
}

}  // namespace

// The handler's product sheet: it tells its handler of every dismissal that
// takes it, whoever asked for it, as it leaves and as its view goes.
class ClickHandler::Sheet final : public ProductSheet {
 public:
  explicit Sheet(std::weak_ptr<ClickHandler> handler) : handler_(std::move(handler)) {}

  void viewWillDisappear(bool animated) override {
    ProductSheet::viewWillDisappear(animated);
    if (const std::shared_ptr<ClickHandler> handler = handler_.lock()) handler->sheetLeaves(*this, animated);
  }
  void viewDidDisappear(bool animated) override {
    ProductSheet::viewDidDisappear(animated);
    if (const std::shared_ptr<ClickHandler> handler = handler_.lock()) handler->sheetDisappeared(*this, animated);
  }

 private:
  // None once the handler goes (its destructor takes the sheet down).
  const std::weak_ptr<ClickHandler> handler_;
};

std::shared_ptr<ClickHandler> ClickHandler::create(std::optional<std::int64_t> itemID,
                                                   const Tolvar_SKAdNetwork& skAdNetwork,
                                                   std::weak_ptr<ClickHandlerDelegate> owner,
                                                   TransferOwner transferOwner,
                                                   std::span<const std::string> adServerClickHosts, EventLoop& loop) {
  QUORVEL_ASSERT_MAIN_THREAD();
  auto handler = std::make_shared<ClickHandler>(PassKey(), std::move(owner), transferOwner, adServerClickHosts, loop);
  if (!itemID) return handler;
  std::optional<DynamicValue::Dictionary> parameters = storeProductParameters(*itemID, skAdNetwork);
  if (parameters) {
    handler->watchTheApplication();
    handler->loadProduct(std::move(*parameters));
  } else {
    handler->tellDelegate(
        [](ClickHandlerDelegate& delegate) { delegate.logError(makeSDKError(Reason::invalidSkanParams, "")); });
  }
  return handler;
}

ClickHandler::ClickHandler(PassKey, std::weak_ptr<ClickHandlerDelegate> owner, TransferOwner transferOwner,
                           std::span<const std::string> adServerClickHosts, EventLoop& loop)
    : delegate_(std::move(owner)),
      loop_(loop),
      httpClient_(transferOwner),
      adServerClickHosts_(adServerClickHosts.begin(), adServerClickHosts.end()) {}

ClickHandler::~ClickHandler() {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (!storeViewController_ || !storeViewController_->presentingViewController()) return;
  // No one would be left to take the sheet down at the user's close. A
  // dismissal that cannot be made for want of memory is dropped: a
  // destructor lets nothing out.
  dropIfMemoryRunsOutInDestructor("The dismissal of a released ad's App Store sheet",
                                  [&] { storeViewController_->dismiss(false); });
}

template <class Call>
void ClickHandler::tellDelegate(Call call) {
  if (const std::shared_ptr<ClickHandlerDelegate> delegate = delegate_.lock()) call(*delegate);
}

void ClickHandler::loadProduct(DynamicValue::Dictionary parameters) {
  auto sheet = std::make_shared<Sheet>(weak_from_this());
  sheet->setDelegate(weak_from_this());
  sheet->loadProduct(
      std::move(parameters),
      onMainThread(weak_from_this(), [](ClickHandler& handler, bool loaded, const std::optional<PlatformError>& error) {
        handler.productLoadCompleted(loaded, error);
      }));
  storeViewController_ = std::move(sheet);
}

void ClickHandler::watchTheApplication() {
  NotificationCenter& center = NotificationCenter::defaultCenter();
  // Both or neither: a fall-back paused in the background must resume.
  NotificationObservation wentAway =
      center.addObserver(std::string(kApplicationDidEnterBackgroundNotification), [handler = weak_from_this()] {
        const std::shared_ptr<ClickHandler> self = handler.lock();
        if (self && self->fallback_) self->fallback_->pause();
      });
  NotificationObservation cameBack =
      center.addObserver(std::string(kApplicationWillEnterForegroundNotification), [handler = weak_from_this()] {
        const std::shared_ptr<ClickHandler> self = handler.lock();
        if (self && self->fallback_) self->fallback_->resume();
      });
  appWentAway_ = std::move(wentAway);
  appCameBack_ = std::move(cameBack);
}

void ClickHandler::productLoadCompleted(bool loaded, const std::optional<PlatformError>& error) {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (error) {
    productError_ = makeSDKError(Reason::iosStoreViewError, errorDescription(*error));
  } else if (loaded) {
    productLoaded_ = true;
    if (vcPresentTime_) {
      // Integer durations: the truncation to milliseconds cannot overflow,
      // and the monotonic clock never gives a negative span.
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(loop_.now() - *vcPresentTime_);
      logLoadTime(elapsed.count());
    }
  } else {
    productError_ = makeSDKError(Reason::iosStoreViewProductFailedToLoad, "store view controller result was false");
  }
}

void ClickHandler::handleClick(const URL& url, const std::shared_ptr<ViewController>& presenter) {
  QUORVEL_ASSERT_MAIN_THREAD();
  sdkLog().debug("Handling click: %s", quotedText(url.absoluteString()));
  if (isRefusedClickURL(url)) {
    reportClickFailed(url);
    return;
  }
  const std::shared_ptr<ProductSheet> sheet = storeViewController_;
  if (!sheet || !presenter || !canPresent(*presenter) || sheet->presentingViewController()) {
    openURL(url);
    return;
  }
  if (productError_) {
    tellDelegate([&](ClickHandlerDelegate& delegate) { delegate.logError(*productError_); });
    openURL(url);
    return;
  }
  // Made before anything of the click changes, so that a click that runs
  // out of memory here is dropped whole: the fall-back, resting until the
  // presentation completes (starting, pausing and resuming it then take no
  // memory), and the presentation's completion. The fall-back repeats every
  // kFallbackDelay until it has acted, so that one whose dismissal memory
  // did not suffice for tries again; it holds neither the handler nor its
  // sheet.
  // The click URL's request too, which then goes, or is kept to go once
  // memory is back, or is named (TrackingRequest.h).
  const PreparedTrackingRequest clickRequest = prepareTrackingRequest(
      {url, httpClient_, isOnClickHost(url, adServerClickHosts_), TrackingKind::click, "A click's tracking request"});
  std::shared_ptr<PausableTimer> fallback =
      PausableTimer::resting(kFallbackDelay, true, [handler = weak_from_this(), url](PausableTimer&) {
        if (const std::shared_ptr<ClickHandler> self = handler.lock()) self->fallBack(url);
      });
  std::function<void()> completion = [handler = weak_from_this(), url] {
    if (const std::shared_ptr<ClickHandler> self = handler.lock()) self->presentationCompleted(url);
  };
  bool begun = false;
  // A presentation that memory does not suffice for changed nothing: the
  // click opens its URL, as where no sheet can come up.
  dropIfMemoryRunsOut("An App Store sheet's presentation",
                      [&] { begun = presentForSDK(*presenter, sheet, true, std::move(completion)); });
  if (!begun) {
    openURL(url);
    return;
  }
  // The fall-back of an earlier presentation goes.
  fallback_ = std::move(fallback);
  vcPresentTime_ = loop_.now();
  sheetState_ = SheetState::up;
  sendTrackingRequest(clickRequest);
  // The owner's will-show (the host's) last, once the sheet is on its way.
  tellDelegate([](ClickHandlerDelegate& delegate) { delegate.modalWillShow(); });
}

void ClickHandler::presentationCompleted(const URL& url) {
  QUORVEL_ASSERT_MAIN_THREAD();
  // What follows the sheet's coming up runs whatever the owner's did-show
  // (the host's) throws; the exception goes on after it.
  StepCalls calls;
  calls.runSDK("An App Store sheet's did-show",
               [&] { tellDelegate([](ClickHandlerDelegate& delegate) { delegate.modalDidShow(); }); });
  // A product that has loaded or failed leaves the fall-back resting, until
  // the sheet's will-hide takes it away; a sheet that leaves already (its
  // will-hide came first) took it away.
  if (productError_) {
    tellDelegate([&](ClickHandlerDelegate& delegate) { delegate.logError(*productError_); });
    openURL(url);
  } else if (productLoaded_) {
    logLoadTime(0);
  } else if (fallback_) {
    // Only time with the app active counts: away now, it waits for the
    // return.
    fallback_->startAfter(kFallbackDelay);
    if (!Application::shared().isActive()) fallback_->pause();
  }
  calls.finish();
}

void ClickHandler::fallBack(const URL& url) {
  QUORVEL_ASSERT_MAIN_THREAD();
  const std::shared_ptr<ProductSheet>& sheet = storeViewController_;
  // Loaded in time: the sheet stays. (Its will-hide, or a later click's
  // presentation, took the fall-back away.)
  if (sheetState_ != SheetState::up || !sheet->presentingViewController() || productLoaded_) {
    fallback_.reset();
    return;
  }
  // A dismissal that memory does not suffice for is tried again at the
  // fall-back's next turn; the URL opens with the one that is taken,
  // whatever the sheet's will-hide (the host's) throws.
  StepCalls calls;
  if (calls.runSDK("The fall-back of an App Store sheet", [&] { dismissForSDK(*sheet, false, nullptr); })) {
    fallback_.reset();
    calls.runSDK("The opening of a click's URL", [&] { openURL(url); });
  }
  calls.finish();
}

void ClickHandler::openURL(const URL& url) {
  QUORVEL_ASSERT_MAIN_THREAD();
  // What the open takes is made before the owner hears will-leave: an open
  // that memory does not suffice for is dropped whole, unheard.
  Application& application = Application::shared();
  Application::PreparedOpen open = application.prepareOpen(url, [handler = weak_from_this(), url](bool opened) {
    if (opened) return;
    if (const std::shared_ptr<ClickHandler> self = handler.lock()) self->reportClickFailed(url);
  });
  // The URL opens whatever the owner's will-leave (the host's) throws; the
  // exception goes on after it.
  StepCalls calls;
  calls.runSDK("A click's will-leave",
               [&] { tellDelegate([](ClickHandlerDelegate& delegate) { delegate.willLeaveApplication(); }); });
  application.open(std::move(open));
  calls.finish();
}

void ClickHandler::reportClickFailed(const URL& url) {
  tellDelegate([&](ClickHandlerDelegate& delegate) {
    delegate.logError(makeSDKError(Reason::clickthroughFailed, quotedText(url.absoluteString())));
  });
}

void ClickHandler::dismissStoreViewController(ProductSheet& sheet) {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (sheetState_ != SheetState::up || !sheet.presentingViewController()) return;
  // The sheet tells the owner as it goes (sheetLeaves), as at any other
  // dismissal.
  dismissForSDK(sheet, true, nullptr);
}

void ClickHandler::productViewControllerDidFinish(ProductSheet& sheet) {
  QUORVEL_ASSERT_MAIN_THREAD();
  dismissStoreViewController(sheet);
}

void ClickHandler::sheetLeaves(ProductSheet& sheet, bool animated) {
  QUORVEL_ASSERT_MAIN_THREAD();
  // Not up from a click of this handler's, or heard already: a second
  // dismissal that takes the sheet joins the first.
  if (sheetState_ != SheetState::up) return;
  const DismissalJoined joined =
      joinDismissalUnderWay(sheet, animated, "Awaiting the end of an App Store sheet's dismissal",
                            [handler = weak_from_this()] {
                              if (const std::shared_ptr<ClickHandler> self = handler.lock()) self->sheetGone();
                            });
  if (joined == DismissalJoined::none) return;
  sheetState_ = SheetState::leaving;
  fallback_.reset();
  hidesAtDisappearance_ = joined == DismissalJoined::notAwaited;
  // The owner's will-hide (the host's) last.
  tellDelegate([](ClickHandlerDelegate& delegate) { delegate.modalWillHide(); });
}

void ClickHandler::sheetDisappeared(ProductSheet& sheet, bool animated) {
  QUORVEL_ASSERT_MAIN_THREAD();
  // Presented over a controller whose dismissal was under way already, the
  // sheet heard no viewWillDisappear. The did-hide that could not wait for
  // the dismissal's end comes whatever the will-hide before it threw.
  StepCalls calls;
  calls.runSDK("An App Store sheet's will-hide", [&] { sheetLeaves(sheet, animated); });
  if (hidesAtDisappearance_) {
    hidesAtDisappearance_ = false;
    calls.runSDK("An App Store sheet's did-hide", [&] { sheetGone(); });
  }
  calls.finish();
}

void ClickHandler::sheetGone() {
  QUORVEL_ASSERT_MAIN_THREAD();
  sheetState_ = SheetState::down;
  tellDelegate([](ClickHandlerDelegate& delegate) { delegate.modalDidHide(); });
}

}  // namespace QuorvelAds
