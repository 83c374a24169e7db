#include "QuorvelAds/units/NativeAdUnit.h"

#include <algorithm>
#include <array>
#include <utility>

#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/core/TrackingURLs.h"
#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/OutOfMemory.h"
#include "QuorvelAds/platform/QuotedText.h"
#include "QuorvelAds/platform/StepCalls.h"
#include "QuorvelAds/platform/ui/ImageView.h"
#include "QuorvelAds/platform/ui/Label.h"
#include "QuorvelAds/presentation/native/NativeRenderer.h"
#include "QuorvelAds/services/ViewOnScreen.h"
#include "QuorvelAds/units/DelegateSending.h"

namespace QuorvelAds {
namespace {

using Reason = Tolvar_SDKError::Reason;
using Event = AdTimingLogger::Event;

constexpr AdUnitLifecycle::Texts kTexts{
    .requestAdWhileNotIdle = "requestAd() called for native %{public}s while in invalid state %{public}s",
    .nilAd = "catastrophic error: nil native ad",
};

}  // namespace

std::shared_ptr<NativeAdUnit> NativeAdUnit::create(std::string adUnitID,
                                                   std::shared_ptr<CreativeImageLoader> imageLoader) {
  return std::make_shared<NativeAdUnit>(PassKey(), std::move(adUnitID), std::move(imageLoader));
}

NativeAdUnit::NativeAdUnit(PassKey, std::string adUnitID, std::shared_ptr<CreativeImageLoader> imageLoader)
    : lifecycle_(std::move(adUnitID), kTexts, *this), imageLoader_(std::move(imageLoader)) {}

NativeAdUnit::~NativeAdUnit() {
  QUORVEL_ASSERT_MAIN_THREAD_CALL("QVNative::~QVNative");
  // Its record takes memory: dropped when there is none, never thrown.
  dropIfMemoryRunsOutInDestructor("The end of a native ad's view-through impression",
                                  [&] { visibility_.endImpressionUnderWay(); });
}

template <class Callback>
void NativeAdUnit::sendToHost(Callback callback) {
  sendToDelegate(delegate_, shared_from_this(), std::move(callback));
}

void NativeAdUnit::requestAd(std::optional<std::string> payload) {
  QUORVEL_ASSERT_MAIN_THREAD_CALL("QVNative::requestAd");
  lifecycle_.requestAd(payload, shared_from_this());
}

void NativeAdUnit::notifyDidLoad() { sendToHost(&QVNativeDelegate::qvNativeDidLoad); }

void NativeAdUnit::notifyDidFailToLoad() { sendToHost(&QVNativeDelegate::qvNativeDidFailToLoad); }

void NativeAdUnit::notifyDidFailToDisplay() { sendToHost(&QVNativeDelegate::qvNativeDidFailToDisplay); }

void NativeAdUnit::failWithoutAd() {
  // A unit that has failed already (its load, or an operation before) has
  // had its outcome: the host hears nothing more, so that one that calls
  // again from inside its did-fail callback neither recurses nor hears a
  // second one.
  if (state() == AdState::failed) {
    lifecycle_.fail(lifecycle_.nilAdError());
    return;
  }
  lifecycle_.failToDisplay(lifecycle_.nilAdError());
}

void NativeAdUnit::populateWithAdapter(QVNativeAdAdapter& adapter) {
  QUORVEL_ASSERT_MAIN_THREAD_CALL("QVNative::populateWithAdapter");
  if (!ad()) {
    failWithoutAd();
    return;
  }
  const Tolvar_Native& native = ad()->native;
  adapter.setTitle(native.title());
  adapter.setDescription(native.description_p());
  adapter.setCallToAction(native.callToAction());
  adapter.setIconURL(native.icon().url());
  adapter.setMainImageURL(native.mainImage().url());
}

void NativeAdUnit::prepareWithViewAdapter(QVNativeViewAdapter& adapter) {
  QUORVEL_ASSERT_MAIN_THREAD_CALL("QVNative::prepareWithViewAdapter");
  if (prepared_) return;
  prepareViews(NativeRenderer::viewsOf(adapter));
}

void NativeAdUnit::prepareViews(const NativeRenderer::Views& views) {
  if (prepared_) return;
  const std::array<std::shared_ptr<View>, 5> tappable = {views.icon, views.mainImage, views.callToAction, views.title,
                                                         views.description};
  // The recognisers are made before any view changes.
  std::array<std::shared_ptr<TapGestureRecognizer>, 5> recognizers;
  for (std::size_t i = 0; i < tappable.size(); ++i) {
    if (tappable[i]) {
      recognizers[i] =
          std::make_shared<TapGestureRecognizer>(shared_from_this(), &NativeAdUnit::nativeViewClickDidTrigger);
    }
  }
  std::array<bool, 5> wasInteractive{};
  // The views changed so far, the last perhaps without its recogniser.
  std::size_t touched = 0;
  try {
    for (std::size_t i = 0; i < tappable.size(); ++i) {
      if (!tappable[i]) continue;
      wasInteractive[i] = tappable[i]->isUserInteractionEnabled();
      touched = i + 1;
      tappable[i]->setUserInteractionEnabled(true);
      tappable[i]->addGestureRecognizer(recognizers[i]);
    }
    visibility_.start(weak_from_this());
  } catch (...) {
    // Memory ran out: the views are given back as they were, in reverse, so
    // that a view given twice ends as it began.
    for (std::size_t i = touched; i-- > 0;) {
      if (!tappable[i]) continue;
      tappable[i]->removeGestureRecognizer(*recognizers[i]);
      tappable[i]->setUserInteractionEnabled(wasInteractive[i]);
    }
    throw;
  }
  prepared_ = true;
}

void NativeAdUnit::renderAd() {
  QUORVEL_ASSERT_MAIN_THREAD_CALL("QVNative::renderAd");
  if (renderer_) {
    // Drawn: only images that memory ran out for are asked for again.
    if (!renderer_->hasLostImages()) return;
    if (const std::shared_ptr<QVNativeViewAdapter> adapter = viewAdapter_.lock()) {
      renderer_->draw(renderer_->prepareAgain(NativeRenderer::viewsOf(*adapter)));
    }
    return;
  }
  if (!ad()) {
    failWithoutAd();
    return;
  }
  const std::shared_ptr<QVNativeViewAdapter> adapter = viewAdapter_.lock();
  if (!adapter) return;
  // Whole or not at all: the host's views are asked for, then all that the
  // drawing and the views' taps and watch take is made, and only then are
  // the views changed. Memory that runs out before leaves everything as it
  // was, for the host's next call.
  const NativeRenderer::Views views = NativeRenderer::viewsOf(*adapter);
  std::shared_ptr<NativeRenderer> renderer = NativeRenderer::create(
      *ad(), weak_from_this(), kImagePixelLimit, imageLoader_ ? imageLoader_ : CreativeImageLoader::shared());
  NativeRenderer::Drawing drawing = renderer->prepare(views);
  prepareViews(views);
  renderer->draw(std::move(drawing));
  renderer_ = std::move(renderer);
}

std::optional<bool> NativeAdUnit::adOnScreen() {
  const std::shared_ptr<QVNativeViewAdapter> adapter = viewAdapter_.lock();
  if (!adapter) return std::nullopt;
  // In the order they are tested. The poll's timer asks the host's adapter:
  // what that throws goes on to the host.
  const std::array<std::shared_ptr<View>, 5> views = callHost([&] {
    return std::array<std::shared_ptr<View>, 5>{
        adapter->getQVNativeDescriptionTextLabel(), adapter->getQVNativeTitleTextLabel(),
        adapter->getQVNativeCTATextLabel(), adapter->getQVNativeMainImageView(), adapter->getQVNativeIconImageView()};
  });
  // Views not (or no longer) in a superview are not on screen; the poll
  // goes on for views added later.
  return std::any_of(views.begin(), views.end(),
                     [](const std::shared_ptr<View>& view) { return isViewOnScreen(view.get()); });
}

ImpressionTracker* NativeAdUnit::viewThroughImpression() {
  std::optional<ImpressionTracker>& tracker = lifecycle_.impTracker();
  return tracker ? &*tracker : nullptr;
}

void NativeAdUnit::trackImpression() {
  lifecycle_.stopExpiry();
  if (!ad()) {
    failWithoutAd();
    return;
  }
  sdkLog().debug("Displaying native");
  // A native ad fetches its URLs before it records `display` (not
  // AdUnitLifecycle::recordImpression, whose order is the other way round).
  // Memory that runs out before the URLs leaves the display to the next
  // sighting (VisibilityTracker.h); once they are sent, nothing of the SDK's
  // stops it short of the host's callback (each URL, and the timing, is
  // dropped alone).
  lifecycle_.fetchImpressionURLs();
  dropIfMemoryRunsOut("The timing of a native ad's display",
                      [&] { lifecycle_.timingLogger().observe(Event::display); });
  sendToHost(&QVNativeDelegate::qvNativeImpressionDidTrigger);
}

void NativeAdUnit::nativeViewClickDidTrigger(TapGestureRecognizer& /*recognizer*/) {
  QUORVEL_ASSERT_MAIN_THREAD();
  // A tap's click that memory does not suffice for is named.
  dropIfMemoryRunsOut("A native ad's click", [&] { handleClick(); });
}

void NativeAdUnit::handleClick() {
  if (!ad()) {
    failWithoutAd();
    return;
  }
  const Tolvar_Native& native = ad()->native;
  const std::optional<URL> url = URL::parse(native.clickthroughURL());
  if (!url) {
    logger()->logError(makeSDKError(Reason::creativeInvalidClickthroughURL, quotedText(native.clickthroughURL())));
    return;
  }
  const std::shared_ptr<ClickHandler> handler = lifecycle_.clickHandlerForClick();
  if (!handler) return;
  // Asked before anything of the click changes: a presenter query that
  // throws drops the click whole.
  const std::shared_ptr<QVNativeDelegate> host = delegate_.lock();
  const std::shared_ptr<ViewController> presenter =
      host ? callHost([&] { return host->qvNativeViewControllerForPresentingModalView(*this); }) : nullptr;
  // The click goes to its sheet or link whole, or is dropped whole, unheard
  // (ClickHandler.h); a click made has its trackers and the host hears
  // did-click, whatever the host's callbacks of the click throw; the first
  // exception goes on after them.
  StepCalls calls;
  if (!calls.runSDK("A native ad's click", [&] { handler->handleClick(*url, presenter); })) return;
  lifecycle_.recordClick();
  clickRequests_.fetch(Reason::creativeInvalidClickTrackingURL,
                       [this](const Tolvar_Error& error) { logger()->logError(error); });
  calls.runHost([&] { sendToHost(&QVNativeDelegate::qvNativeClickDidTrigger); });
  calls.finish();
}

std::optional<Tolvar_Error> NativeAdUnit::prepareAd(const Ad& ad) {
  clickRequests_ = PreparedTrackingURLs(ad.native.clickTrackingUrls(), ad.transferOwner, TrackingKind::click,
                                        "A click's tracking request");
  return std::nullopt;
}

void NativeAdUnit::logError(const Tolvar_Error& error) { logger()->logError(error); }

void NativeAdUnit::modalWillShow() { sendToHost(&QVNativeDelegate::qvNativeModalWillShow); }

void NativeAdUnit::modalDidShow() { sendToHost(&QVNativeDelegate::qvNativeModalDidShow); }

void NativeAdUnit::modalWillHide() { sendToHost(&QVNativeDelegate::qvNativeModalWillHide); }

void NativeAdUnit::modalDidHide() { sendToHost(&QVNativeDelegate::qvNativeModalDidHide); }

void NativeAdUnit::willLeaveApplication() { sendToHost(&QVNativeDelegate::qvNativeWillLeaveApplication); }

}  // namespace QuorvelAds
