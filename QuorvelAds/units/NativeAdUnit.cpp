#include "QuorvelAds/units/NativeAdUnit.h"

#include <array>
#include <utility>

#include "QuorvelAds/NativeRenderer.h"
#include "QuorvelAds/core/AdLoad.h"
#include "QuorvelAds/core/BidPayload.h"
#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/core/TrackingURLs.h"
#include "QuorvelAds/platform/ui/ImageView.h"
#include "QuorvelAds/platform/ui/Label.h"
#include "QuorvelAds/units/AppStoreIdentifiers.h"
#include "QuorvelAds/units/DelegateSending.h"
#include "QuorvelAds/units/ServerDelay.h"
#include "QuorvelAds/units/ViewOnScreen.h"

namespace QuorvelAds {
namespace {

using Reason = Tolvar_SDKError::Reason;
using Event = AdTimingLogger::Event;

Tolvar_Error nilAdError() { return makeSDKError(Reason::fatalDataError, "catastrophic error: nil native ad"); }

}  // namespace

std::shared_ptr<NativeAdUnit> NativeAdUnit::create(std::string adUnitID) {
  return std::shared_ptr<NativeAdUnit>(new NativeAdUnit(std::move(adUnitID)));
}

NativeAdUnit::NativeAdUnit(std::string adUnitID)
    : adUnitID_(std::move(adUnitID)), logger_(Logger::create(adUnitID_)), timingLogger_(logger_) {}

NativeAdUnit::~NativeAdUnit() {
  // The view-through impression is under way exactly while the views are
  // seen after the ad was displayed (viewsSeen started it).
  if (impTracker_ && lastVisibility_ && adDisplayed_) impTracker_->endImpression();
}

template <class Callback>
void NativeAdUnit::tellDelegate(Callback callback) {
  sendToDelegate(delegate_, shared_from_this(), std::move(callback));
}

void NativeAdUnit::requestAd(std::optional<std::string> payload) {
  if (state_ != AdState::idle) {
    sdkLog().debug("requestAd() called for native %{public}s while in invalid state %{public}s", adUnitID_,
                   rawValue(state_));
    return;
  }
  timingLogger_.setCurrentEvent(Event::unknown);
  timingLogger_.setAt(std::nullopt);
  timingLogger_.observe(Event::request);
  state_ = AdState::loading;
  // Holds the unit until the result has been delivered.
  AdLoadCompletion completion = [self = shared_from_this()](std::optional<Ad> ad, std::optional<Tolvar_Error> error) {
    self->handleAdResponse(std::move(ad), std::move(error));
  };
  if (payload) {
    loadAdFromBidPayload(*payload, std::move(completion));
  } else {
    requestAds(adUnitID_, 0, 0, std::move(completion));
  }
}

void NativeAdUnit::handleAdResponse(std::optional<Ad> ad, std::optional<Tolvar_Error> error) {
  timingLogger_.observe(Event::response);
  if (error) {
    fail(*error);
    tellDelegate(&QVNativeDelegate::qvNativeDidFailToLoad);
    return;
  }
  if (!ad) {
    fail(nilAdError());
    tellDelegate(&QVNativeDelegate::qvNativeDidFailToLoad);
    return;
  }
  // Any markup is taken.
  ad_ = std::move(ad);
  const Tolvar_AdResponse& response = ad_->adResponse;
  logger_->setAdResponse(response);
  expirationTimer_ = PausableTimer::scheduled(delayFromServerSeconds(static_cast<double>(ad_->expirationSeconds)),
                                              false, [unit = weak_from_this()](PausableTimer&) {
                                                if (const std::shared_ptr<NativeAdUnit> self = unit.lock()) {
                                                  self->expire();
                                                }
                                              });
  clickHandler_ = ClickHandler::create(advertisedAppStoreIdentifier(response.bundle()), response.skAdNetwork(),
                                       weak_from_this());
  impTracker_.emplace(response.hasSkAdNetwork() ? std::optional(response.skAdNetwork()) : std::nullopt);
  state_ = AdState::ready;
  tellDelegate(&QVNativeDelegate::qvNativeDidLoad);
}

void NativeAdUnit::fail(const Tolvar_Error& error) {
  if (expirationTimer_) expirationTimer_->stop();
  logger_->logError(error);
  state_ = AdState::failed;
}

void NativeAdUnit::failWithoutAd() {
  fail(nilAdError());
  tellDelegate(&QVNativeDelegate::qvNativeDidFailToDisplay);
}

void NativeAdUnit::expire() {
  fail(makeSDKError(Reason::adExpired, "ad was not displayed before it expired"));
  tellDelegate(&QVNativeDelegate::qvNativeDidFailToDisplay);
}

void NativeAdUnit::populateWithAdapter(QVNativeAdAdapter& adapter) {
  if (!ad_) {
    failWithoutAd();
    return;
  }
  const Tolvar_Native& native = ad_->native;
  adapter.setTitle(native.title());
  adapter.setDescription(native.description_p());
  adapter.setCallToAction(native.callToAction());
  adapter.setIconURL(native.icon().url());
  adapter.setMainImageURL(native.mainImage().url());
}

void NativeAdUnit::prepareWithViewAdapter(QVNativeViewAdapter& adapter) {
  if (prepared_) return;
  prepared_ = true;
  startVisibilityTimer();
  const std::array<std::shared_ptr<View>, 5> views = {
      adapter.getQVNativeIconImageView(), adapter.getQVNativeMainImageView(), adapter.getQVNativeCTATextLabel(),
      adapter.getQVNativeTitleTextLabel(), adapter.getQVNativeDescriptionTextLabel()};
  for (const std::shared_ptr<View>& view : views) {
    if (view) addTapRecognizer(*view);
  }
}

void NativeAdUnit::addTapRecognizer(View& view) {
  view.setUserInteractionEnabled(true);
  view.addGestureRecognizer(
      std::make_shared<TapGestureRecognizer>(shared_from_this(), &NativeAdUnit::nativeViewClickDidTrigger));
}

void NativeAdUnit::renderAd() {
  if (rendered_) return;
  if (!ad_) {
    failWithoutAd();
    return;
  }
  const std::shared_ptr<QVNativeViewAdapter> adapter = viewAdapter_.lock();
  if (!adapter) return;
  rendered_ = true;
  // The renderer lives on through its image requests, if any.
  NativeRenderer::create(*ad_, adapter, weak_from_this())->render();
  prepareWithViewAdapter(*adapter);
}

void NativeAdUnit::startVisibilityTimer() {
  if (visibilityTimer_) return;
  visibilityTimer_ = PausableTimer::scheduled(kVisibilityInterval, true, [unit = weak_from_this()](PausableTimer&) {
    if (const std::shared_ptr<NativeAdUnit> self = unit.lock()) self->checkVisibility();
  });
}

void NativeAdUnit::checkVisibility() {
  const std::shared_ptr<QVNativeViewAdapter> adapter = viewAdapter_.lock();
  if (!adapter) return;
  // In the order they are tested.
  const std::array<std::shared_ptr<View>, 5> views = {
      adapter->getQVNativeDescriptionTextLabel(), adapter->getQVNativeTitleTextLabel(),
      adapter->getQVNativeCTATextLabel(), adapter->getQVNativeMainImageView(), adapter->getQVNativeIconImageView()};
  bool inSuperview = false;
  bool visible = false;
  for (const std::shared_ptr<View>& view : views) {
    if (!view || view->superview() == nullptr) continue;
    inSuperview = true;
    if (isViewOnScreen(view.get())) {
      visible = true;
      break;
    }
  }
  // Views not (or no longer) in a superview are hidden; the poll goes on
  // for views added later.
  visibilityChanged(inSuperview && visible);
}

void NativeAdUnit::visibilityChanged(bool visible) {
  if (visible == lastVisibility_) {
    // Views that were seen before the ad arrived: its first tick counts as
    // their coming on screen.
    if (visible && ad_ && !adDisplayed_) viewsSeen();
    return;
  }
  lastVisibility_ = visible;
  if (!visible) {
    if (impTracker_) impTracker_->endImpression();
    return;
  }
  viewsSeen();
}

void NativeAdUnit::viewsSeen() {
  if (impTracker_) impTracker_->startImpression();
  timingLogger_.observe(Event::show);
  if (!adDisplayed_) trackImpression();
}

void NativeAdUnit::trackImpression() {
  if (expirationTimer_) expirationTimer_->stop();
  if (!ad_) {
    failWithoutAd();
    return;
  }
  sdkLog().debug("Displaying native");
  adDisplayed_ = true;
  for (const URL& url : ad_->impressionURLs) httpClient_.get(url, nullptr);
  timingLogger_.observe(Event::display);
  tellDelegate(&QVNativeDelegate::qvNativeImpressionDidTrigger);
}

void NativeAdUnit::nativeViewClickDidTrigger(TapGestureRecognizer& /*recognizer*/) { handleClick(); }

void NativeAdUnit::handleClick() {
  if (!ad_) {
    failWithoutAd();
    return;
  }
  const Tolvar_Native& native = ad_->native;
  const std::optional<URL> url = URL::parse(native.clickthroughURL());
  if (!url) {
    logger_->logError(makeSDKError(Reason::creativeInvalidClickthroughURL, native.clickthroughURL()));
    return;
  }
  const std::shared_ptr<ClickHandler> handler = clickHandler_;
  if (!handler) {
    logger_->logError(makeSDKError(Reason::clickthroughFailed, "catastrophic error: nil click handler"));
    return;
  }
  timingLogger_.observe(Event::click);
  const std::shared_ptr<QVNativeDelegate> host = delegate_.lock();
  const std::shared_ptr<ViewController> presenter =
      host ? host->qvNativeViewControllerForPresentingModalView(*this) : nullptr;
  handler->handleClick(*url, presenter);
  fetchTrackingURLs(native.clickTrackingUrls(), Reason::creativeInvalidClickTrackingURL,
                    [this](const Tolvar_Error& error) { logger_->logError(error); });
  tellDelegate(&QVNativeDelegate::qvNativeClickDidTrigger);
}

void NativeAdUnit::logError(const Tolvar_Error& error) { logger_->logError(error); }

void NativeAdUnit::modalWillShow() { tellDelegate(&QVNativeDelegate::qvNativeModalWillShow); }

void NativeAdUnit::modalDidShow() { tellDelegate(&QVNativeDelegate::qvNativeModalDidShow); }

void NativeAdUnit::modalWillHide() { tellDelegate(&QVNativeDelegate::qvNativeModalWillHide); }

void NativeAdUnit::modalDidHide() { tellDelegate(&QVNativeDelegate::qvNativeModalDidHide); }

void NativeAdUnit::willLeaveApplication() { tellDelegate(&QVNativeDelegate::qvNativeWillLeaveApplication); }

}  // namespace QuorvelAds
