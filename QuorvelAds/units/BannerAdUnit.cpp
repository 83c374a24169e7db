#include "QuorvelAds/units/BannerAdUnit.h"

#include <utility>

#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/OutOfMemory.h"
#include "QuorvelAds/platform/QuotedText.h"
#include "QuorvelAds/platform/StepCalls.h"
#include "QuorvelAds/platform/protobuf/enum_support.h"
#include "QuorvelAds/presentation/banner/BannerHTMLView.h"
#include "QuorvelAds/presentation/banner/BannerVASTView.h"
#include "QuorvelAds/units/DelegateSending.h"

namespace QuorvelAds {
namespace {

using Reason = Tolvar_SDKError::Reason;

constexpr AdUnitLifecycle::Texts kTexts{
    .requestAdWhileNotIdle = "requestAd() called for banner %{public}s while in invalid state %{public}s",
    .nilAd = "catastrophic error: nil banner ad",
};

}  // namespace

std::shared_ptr<BannerAdUnit> BannerAdUnit::create(std::string adUnitID, Size size) {
  return std::make_shared<BannerAdUnit>(PassKey(), std::move(adUnitID), size);
}

BannerAdUnit::BannerAdUnit(PassKey, std::string adUnitID, Size size)
    : size_(size), lifecycle_(std::move(adUnitID), kTexts, *this) {}

// The host let go of its last reference: the ad ends with it. Each step
// that may take memory (the release line, the view-through's record, the
// view's close) runs on its own and is dropped when memory does not
// suffice: a banner released under memory pressure still closes what it
// can, and never throws. The click handler goes with the unit and takes its
// App Store sheet down (ClickHandler.h).
BannerAdUnit::~BannerAdUnit() {
  QUORVEL_ASSERT_MAIN_THREAD_CALL("QVBanner::~QVBanner");
  constexpr std::string_view kRelease = "A step of a banner's release";
  const std::shared_ptr<BannerViewBase> view = builtView_.lock();
  if (!view) return;
  if (view->superview() != nullptr) {
    dropIfMemoryRunsOutInDestructor(kRelease, [&] {
      sdkLog().error("Banner %{public}s released while its view is in a superview: the view is closed", adUnitID());
    });
  }
  // The view can no longer reach the tracker, which goes with this unit.
  dropIfMemoryRunsOutInDestructor(kRelease, [&] { lifecycle_.endViewThroughImpression(); });
  dropIfMemoryRunsOutInDestructor(kRelease, [&] { view->close(); });
}

template <class Callback>
void BannerAdUnit::sendToHost(Callback callback) {
  sendToDelegate(delegate_, shared_from_this(), std::move(callback));
}

void BannerAdUnit::requestAd(std::optional<std::string> payload) {
  QUORVEL_ASSERT_MAIN_THREAD_CALL("QVBanner::requestAd");
  lifecycle_.requestAd(payload, shared_from_this());
}

std::optional<Tolvar_Error> BannerAdUnit::prepareAd(const Ad& ad) {
  switch (ad.creativeType) {
    case Tolvar_PublisherCreativeType::html:
    case Tolvar_PublisherCreativeType::htmlVideo:
      keepView(BannerHTMLView::create(ad, weak_from_this(), size_));
      return std::nullopt;
    case Tolvar_PublisherCreativeType::vastVideo: {
      const std::string& text = ad.vast.creative().url();
      const std::optional<URL> videoURL = URL::parse(text);
      if (!videoURL) return makeSDKError(Reason::creativeInvalidVideoURL, quotedText(text));
      keepView(BannerVASTView::create(ad, *videoURL, weak_from_this(), size_));
      return std::nullopt;
    }
    case Tolvar_PublisherCreativeType::unknownPublisherCreativeType:
    case Tolvar_PublisherCreativeType::native: break;
  }
  // Also every number outside the enumeration: "UNRECOGNIZED(n)".
  return makeSDKError(Reason::adResponseInvalidCreativeType, protobuf::enumDisplayText(ad.creativeType));
}

void BannerAdUnit::keepView(std::shared_ptr<BannerViewBase> view) {
  builtView_ = view;
  bannerView_ = std::move(view);
}

void BannerAdUnit::notifyDidLoad() {
  sendToHost([view = bannerView_](QVBannerDelegate& host, QVBanner& banner) { host.qvBannerDidLoad(banner, view); });
}

void BannerAdUnit::notifyDidFailToLoad() { sendToHost(&QVBannerDelegate::qvBannerDidFailToLoad); }

void BannerAdUnit::fail(const Tolvar_Error& error) { lifecycle_.fail(error); }

void BannerAdUnit::notifyDidFailToDisplay() {
  // The failed ad counts nothing more: the view-through impression its view
  // started ends with it.
  if (const std::shared_ptr<BannerViewBase> view = builtView_.lock()) view->endViewThroughImpression();
  sendToHost(&QVBannerDelegate::qvBannerDidFailToDisplay);
}

ImpressionTracker* BannerAdUnit::impTracker() {
  std::optional<ImpressionTracker>& tracker = lifecycle_.impTracker();
  return tracker ? &*tracker : nullptr;
}

void BannerAdUnit::trackImpression() {
  QUORVEL_ASSERT_MAIN_THREAD();
  lifecycle_.recordImpression();
  sendToHost(&QVBannerDelegate::qvBannerImpressionDidTrigger);
}

bool BannerAdUnit::handleClick(const URL& url, StepCalls& calls) {
  QUORVEL_ASSERT_MAIN_THREAD();
  // The host heard did-fail-to-display: that was the ad's outcome.
  if (adFailed()) {
    sdkLog().debug("Click on banner %{public}s ignored: its ad has failed", adUnitID());
    return true;
  }
  const std::shared_ptr<ClickHandler> handler = lifecycle_.clickHandlerForClick();
  if (!handler) return true;
  // Asked before anything of the click changes: a presenter query that
  // throws drops the click whole.
  const std::shared_ptr<QVBannerDelegate> host = delegate_.lock();
  const std::shared_ptr<ViewController> presenter =
      host ? callHost([&] { return host->qvBannerViewControllerForPresentingModalView(*this); }) : nullptr;
  // The click goes to its sheet or link whole, or is dropped whole, unheard
  // (ClickHandler.h); the host hears did-click of a click made, whatever
  // the host's callbacks of the click throw.
  if (!calls.runSDK("A banner's click", [&] { handler->handleClick(url, presenter); })) return false;
  lifecycle_.recordClick();
  calls.runHost([&] { sendToHost(&QVBannerDelegate::qvBannerClickDidTrigger); });
  return true;
}

void BannerAdUnit::logError(const Tolvar_Error& error) { logger()->logError(error); }

void BannerAdUnit::pauseUnderSheet(bool paused) {
  if (!bannerView_) return;
  // The unit's own work: memory that runs out in it drops it alone, never
  // the host's callback after it.
  dropIfMemoryRunsOut("A banner's pause or resume under its App Store sheet",
                      [&] { paused ? bannerView_->pause() : bannerView_->resume(); });
}

void BannerAdUnit::modalWillShow() {
  pauseUnderSheet(true);
  sendToHost(&QVBannerDelegate::qvBannerModalWillShow);
}

void BannerAdUnit::modalDidShow() { sendToHost(&QVBannerDelegate::qvBannerModalDidShow); }

void BannerAdUnit::modalWillHide() { sendToHost(&QVBannerDelegate::qvBannerModalWillHide); }

void BannerAdUnit::modalDidHide() {
  pauseUnderSheet(false);
  sendToHost(&QVBannerDelegate::qvBannerModalDidHide);
}

void BannerAdUnit::willLeaveApplication() { sendToHost(&QVBannerDelegate::qvBannerWillLeaveApplication); }

}  // namespace QuorvelAds
