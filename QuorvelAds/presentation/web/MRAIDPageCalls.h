// What the SDK says to a page: every script it runs in an HTML creative, each
// written here once with the exact text the page's side of the bridge
// answers to (its words to the SDK are in MRAIDVocabulary.h). HTMLView sends
// them; nothing else writes a script for a page.
//
// Each call is made on the page's object window.qvMRAIDAdapter, behind
// kMRAIDAdapterCallPrefix: a page that defines no such object ignores it.
// Results and script errors are not observed.
#pragma once

#include <string>
#include <string_view>

namespace QuorvelAds {

// Prefixes every call into the page.
inline constexpr std::string_view kMRAIDAdapterCallPrefix = "window.qvMRAIDAdapter && window.qvMRAIDAdapter.";

// The creative is seen (it starts, shows its end screen or resumes), or it
// is no longer seen (it pauses, or its video shows instead of its end screen).
inline constexpr std::string_view kViewableCall = "setViewable(true)";
inline constexpr std::string_view kNotViewableCall = "setViewable(false)";

// The App Store overlay the page asked for ("prepareStoreOverlayView") is
// prepared; will start its presentation; has finished it; has finished its
// dismissal; has failed.
inline constexpr std::string_view kStoreOverlayPreparedCall = "notifyPrepareStoreOverlayViewSuccess()";
inline constexpr std::string_view kStoreOverlayWillPresentCall = "notifyPresentStoreOverlayViewSuccess()";
inline constexpr std::string_view kStoreOverlayVisibleCall = "notifyPresentStoreOverlayViewVisible()";
inline constexpr std::string_view kStoreOverlayDismissedCall = "notifyPresentStoreOverlayViewFinished()";
inline constexpr std::string_view kStoreOverlayFailedCall = "notifyPresentStoreOverlayViewFailed()";

// The features the SDK supports (only inline video), told once the page's
// first load has ended: a call of setSupportedFeatures with an object of
// seven flags, one per line.
std::string supportedFeaturesCall();

}  // namespace QuorvelAds
