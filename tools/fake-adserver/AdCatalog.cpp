/*
 * Keeps a batch of ad responses whose server placeholders are filled in once, when the catalog is
 * built, and hands out filtered copies of it. The constructor runs fillServerAddress over every
 * ad. That function walks only the markup member the ad holds and only the sub-messages the ad
 * already has. adsFor then copies the ads whose unit is asked for, and both the RequestAds answer
 * and the bid payload reuse it. A call that is not an ad-unit batch gets an empty batch.
 */
#include "tools/fake-adserver/AdCatalog.h"

#include <algorithm>
#include <span>
#include <utility>

#include "tools/fake-adserver/BidPayloadEncoding.h"

namespace QuorvelAds::fake {
namespace {

// Each search resumes just after the inserted address, so an address that itself contains the
// placeholder is not replaced again and the loop ends. Example: "{{SERVER}}/i" with address "h:8"
// becomes "h:8/i".
std::string filled(std::string text, const std::string& address) {
  for (std::size_t at = text.find(kServerPlaceholder); at != std::string::npos;
       at = text.find(kServerPlaceholder, at + address.size())) {
    text.replace(at, kServerPlaceholder.size(), address);
  }
  return text;
}

// Each string is moved into filled and the result is moved back into the same slot.
void fillAll(std::span<std::string> texts, const std::string& address) {
  for (std::string& text : texts) text = filled(std::move(text), address);
}

// Creative and companion are only touched when present, because a mutable accessor creates an
// empty sub-message, which would then be encoded; compare the "1A 00" of an empty parameters
// record in the vector tests.
void fillVAST(Tolvar_VAST& vast, const std::string& address) {
  fillAll(vast.mutableErrorUrls(), address);
  fillAll(vast.mutableImpressionUrls(), address);
  if (vast.hasCreative()) {
    Tolvar_VAST::Creative& creative = vast.mutableCreative();
    creative.setUrl(filled(creative.url(), address));
    creative.setClickthroughURL(filled(creative.clickthroughURL(), address));
    fillAll(creative.mutableClickTrackingUrls(), address);
    for (auto& event : creative.mutableTrackingEvents()) event.setUri(filled(event.uri(), address));
  }
  if (vast.hasCompanion()) {
    Tolvar_VAST::Companion& companion = vast.mutableCompanion();
    companion.setHtml(filled(companion.html(), address));
    companion.setClickthroughURL(filled(companion.clickthroughURL(), address));
    fillAll(companion.mutableClickTrackingUrls(), address);
    for (auto& event : companion.mutableTrackingEvents()) event.setUri(filled(event.uri(), address));
  }
}

// Image, icon and video are guarded for the same reason: reading through a mutable accessor would
// add an empty asset.
void fillNative(Tolvar_Native& native, const std::string& address) {
  if (native.hasMainImage()) native.mutableMainImage().setUrl(filled(native.mainImage().url(), address));
  if (native.hasIcon()) native.mutableIcon().setUrl(filled(native.icon().url(), address));
  if (native.hasVideo()) native.mutableVideo().setUrl(filled(native.video().url(), address));
  native.setClickthroughURL(filled(native.clickthroughURL(), address));
  fillAll(native.mutableClickTrackingUrls(), address);
}

}  // namespace

// Only the member the ad holds is rewritten; with no markup, only the impression URL changes.
void fillServerAddress(Tolvar_AdResponse& ad, const std::string& address) {
  ad.setImpressionURL(filled(ad.impressionURL(), address));
  using Case = Tolvar_AdResponse::OneOf_Markup::Case;
  switch (ad.markup().currentCase()) {
    case Case::html: ad.setHtml(filled(ad.html(), address)); break;
    case Case::unifiedHtml: ad.setUnifiedHtml(filled(ad.unifiedHtml(), address)); break;
    case Case::vast: fillVAST(ad.mutableVast(), address); break;
    case Case::native: fillNative(ad.mutableNative(), address); break;
    case Case::none: break;
  }
}

AdCatalog::AdCatalog(Tolvar_AdResponseBatch ads, const std::string& serverAddress) : ads_(std::move(ads)) {
  for (Tolvar_AdResponse& ad : ads_.mutableAdResponses()) fillServerAddress(ad, serverAddress);
}

// Scans the catalog rather than the request, so ads keep the catalog's order, a unit named twice
// does not repeat its ads, and a unit with several ads gets all of them; no units give an empty
// batch.
Tolvar_AdResponseBatch AdCatalog::adsFor(std::span<const std::string> units) const {
  Tolvar_AdResponseBatch answer;
  for (const Tolvar_AdResponse& ad : ads_.adResponses()) {
    if (std::find(units.begin(), units.end(), ad.adUnitExternalID()) != units.end()) {
      answer.mutableAdResponses().push_back(ad);
    }
  }
  return answer;
}

FakeAnswer AdCatalog::answer(const ReceivedCall& call) const {
  const auto* request = call.as<Tolvar_AdUnitBatch>();
  // A call without an ad-unit batch gets an empty batch, the same answer as no fill.
  return FakeAnswer::batch(request ? adsFor(request->adUnitExternalIds()) : Tolvar_AdResponseBatch());
}

std::string AdCatalog::bidPayloadFor(const std::string& adUnitID) const {
  // The single ID is viewed as a one-element span, so the same filter serves one unit.
  return encodeBidPayload(adsFor(std::span(&adUnitID, 1)));
}

}  // namespace QuorvelAds::fake
