/*
 * Shows an App Store overlay for an advertised app and relays the overlay's lifecycle to a weakly
 * held delegate. prepare converts a creative's product parameters into the types the overlay takes
 * and stores them in overlayConfig_, together with the dismissal and position choices. present
 * builds the overlay configuration from that state and from the SKAdNetwork record given at
 * creation. isOverlayVisible_ is set on present and on the will-present callback, and cleared on
 * load failure and finished dismissal, so a second present in between does nothing.
 */
#include "QuorvelAds/services/SKOverlayHelper.h"

#include <array>
#include <optional>
#include <utility>

#include "QuorvelAds/core/ErrorDescription.h"
#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/KeyWindow.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/UUID.h"
#include "QuorvelAds/platform/store/ProductParameterKeys.h"
#include "QuorvelAds/services/AppStoreIdentifiers.h"
#include "QuorvelAds/services/IntegerConversion.h"
#include "QuorvelAds/services/StoreProductParameters.h"

namespace QuorvelAds {

namespace {

using Reason = Tolvar_SDKError::Reason;

// The keys `present` sets on the overlay, in the order it sets them.
constexpr std::array kOverlayKeys{
    SKStoreProductParameterAdNetworkAttributionSignature,
    SKStoreProductParameterAdNetworkCampaignIdentifier,
    SKStoreProductParameterAdNetworkIdentifier,
    SKStoreProductParameterAdNetworkNonce,
    SKStoreProductParameterAdNetworkSourceAppStoreIdentifier,
    SKStoreProductParameterAdNetworkTimestamp,
    SKStoreProductParameterAdNetworkVersion,
    SKStoreProductParameterITunesItemIdentifier,
};

// Wraps a converted number as a DynamicValue, carrying a failed conversion through as none.
template <class Int>
std::optional<DynamicValue> asValue(std::optional<Int> number) {
  if (!number) return std::nullopt;
  return DynamicValue(*number);
}

// A creative's parameter as the overlay takes it; none drops it.
std::optional<DynamicValue> convertedParameter(std::string_view key, const DynamicValue& value) {
  // The campaign must fit an int32 exactly: 12.0 becomes 12, while 12.5 drops the parameter.
  if (key == SKStoreProductParameterAdNetworkCampaignIdentifier) return asValue(exactInt32(value));
  if (key == SKStoreProductParameterAdNetworkSourceAppStoreIdentifier) return asValue(sourceAppStoreIdentifierFromNumber(value));
  if (key == SKStoreProductParameterITunesItemIdentifier) return asValue(advertisedAppStoreIdentifierFromNumber(value));
  if (key == SKStoreProductParameterAdNetworkTimestamp) return asValue(exactInt64(value));
  // The nonce must be text that UUID::parse accepts; a non-text value or unparsable text drops it.
  if (key == SKStoreProductParameterAdNetworkNonce) {
    const std::string* text = value.stringValue();
    return asValue(text ? UUID::parse(*text) : std::nullopt);
  }
  // Keys without a conversion rule are kept unchanged; present reads only kOverlayKeys, but the
  // whole dictionary reaches the delegate through overlayDidPresent.
  return value;
}

}  // namespace

std::shared_ptr<SKOverlayHelper> SKOverlayHelper::create(Tolvar_SKAdNetwork skAdNetwork) {
  QUORVEL_ASSERT_MAIN_THREAD();
  return std::make_shared<SKOverlayHelper>(PassKey(), std::move(skAdNetwork));
}

template <class Call>
void SKOverlayHelper::tellDelegate(Call call) {
  // A delegate already destroyed is skipped silently; the lock keeps it alive during the call.
  if (const std::shared_ptr<SKOverlayHelperDelegate> delegate = delegate_.lock()) call(*delegate);
}

void SKOverlayHelper::prepare(bool dismissible, StoreOverlayPosition position, std::vector<std::string> eventTrackers,
                              const DynamicValue::Dictionary& skParams) {
  QUORVEL_ASSERT_MAIN_THREAD();
  DynamicValue::Dictionary converted;
  for (const auto& [key, value] : skParams) {
    // A parameter whose conversion fails is dropped, so present falls back to the record's value
    // for that key.
    if (std::optional<DynamicValue> kept = convertedParameter(key, value)) converted.set(key, std::move(*kept));
  }
  // Replaces the earlier configuration wholesale; keys missing from this call are not carried
  // over.
  overlayConfig_ = SKOverlayConfig{dismissible, position, std::move(eventTrackers), std::move(converted)};
  tellDelegate([](SKOverlayHelperDelegate& delegate) { delegate.overlayPrepared(); });
}

void SKOverlayHelper::present(std::string_view appIdentifier) {
  QUORVEL_ASSERT_MAIN_THREAD();
  const std::shared_ptr<Window> window = keyWindow();
  // Without a key window in a scene there is nowhere to present, and the delegate is not told.
  if (!window || !window->windowScene()) return;
  const std::optional<std::int64_t> itemID = advertisedAppStoreIdentifier(appIdentifier);
  // An identifier that does not parse, or an overlay already up, also returns silently. The flag
  // is set before presenting, so a repeated call in between is ignored.
  if (!itemID || isOverlayVisible_) return;
  isOverlayVisible_ = true;

  StoreOverlayAppConfiguration configuration(std::string(appIdentifier), overlayConfig_.position);
  configuration.setUserDismissible(overlayConfig_.dismissible);
  const std::optional<DynamicValue::Dictionary> parameters = storeProductParameters(*itemID, skAdNetwork_);
  // The failure is reported, yet presentation goes on with only the creative's parameters.
  if (!parameters) {
    tellDelegate([](SKOverlayHelperDelegate& delegate) {
      delegate.overlayFailed(makeSDKError(Reason::invalidSkanParams, ""));
    });
  }
  for (const std::string_view key : kOverlayKeys) {
    // For each key the creative's converted value wins, and the record's value fills in only when
    // the creative gave none. A key with neither is passed as none.
    const DynamicValue* value = overlayConfig_.skParams.find(key);
    if (value == nullptr && parameters) value = parameters->find(key);
    configuration.setAdditionalValue(value ? std::optional<DynamicValue>(*value) : std::nullopt, key);
  }

  auto overlay = std::make_shared<StoreOverlay>(std::move(configuration));
  overlay->setDelegate(weak_from_this());
  overlay->present(window->windowScene());
}

void SKOverlayHelper::storeOverlayDidFailToLoadWithError(StoreOverlay& /*overlay*/, const PlatformError& error) {
  QUORVEL_ASSERT_MAIN_THREAD();
  sdkLog().debug("storeOverlayDidFailToLoad");
  tellDelegate([&](SKOverlayHelperDelegate& delegate) {
    delegate.overlayFailed(makeSDKError(Reason::skOverlayFailedToLoad, errorDescription(error)));
  });
  // Cleared after notifying, so present can be tried again.
  isOverlayVisible_ = false;
}

void SKOverlayHelper::storeOverlayWillStartPresentation(StoreOverlay& /*overlay*/) {
  QUORVEL_ASSERT_MAIN_THREAD();
  sdkLog().debug("storeOverlayWillStartPresentation");
  tellDelegate([](SKOverlayHelperDelegate& delegate) { delegate.overlayWillPresent(); });
  isOverlayVisible_ = true;
}

void SKOverlayHelper::storeOverlayDidFinishPresentation(StoreOverlay& /*overlay*/) {
  QUORVEL_ASSERT_MAIN_THREAD();
  sdkLog().debug("storeOverlayDidFinishPresentation");
  // The delegate receives the configuration from the latest prepare, event trackers included.
  tellDelegate([&](SKOverlayHelperDelegate& delegate) { delegate.overlayDidPresent(overlayConfig_); });
}

void SKOverlayHelper::storeOverlayWillStartDismissal(StoreOverlay& /*overlay*/) {
  QUORVEL_ASSERT_MAIN_THREAD();
  sdkLog().debug("storeOverlayWillStartDismissal");
  // The delegate hears overlayFinished as dismissal begins, and overlayDidDismiss once it ends.
  tellDelegate([](SKOverlayHelperDelegate& delegate) { delegate.overlayFinished(); });
}

void SKOverlayHelper::storeOverlayDidFinishDismissal(StoreOverlay& /*overlay*/) {
  QUORVEL_ASSERT_MAIN_THREAD();
  sdkLog().debug("storeOverlayDidFinishDismissal");
  tellDelegate([](SKOverlayHelperDelegate& delegate) { delegate.overlayDidDismiss(); });
  // Cleared only when dismissal completes, so present is refused while the overlay is leaving.
  isOverlayVisible_ = false;
}

}  // namespace QuorvelAds
