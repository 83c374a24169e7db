// AdState: the load state of an ad unit, with text raw values. Units start
// idle; requestAd moves an idle unit to loading; a prepared ad makes it
// ready; any failure makes it failed; an interstitial whose controller was
// dismissed is completed. Nothing leads back to idle: a unit loads at most
// one ad. Log lines and messages write a state as its raw value.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace QuorvelAds {

enum class AdState {
  completed,  // "completed": a shown interstitial was hidden again
  failed,     // "failed": the load, the ad, its expiry or its display failed
  idle,       // "idle": nothing requested yet
  ready,      // "ready": an ad is loaded and prepared
  loading,    // "loading": a request is under way
};

std::string_view rawValue(AdState state);

// The state with that raw value (case-sensitive); none for any other text.
std::optional<AdState> adStateFromRawValue(std::string_view text);

}  // namespace QuorvelAds

// A state hashes as its raw text.
template <>
struct std::hash<QuorvelAds::AdState> {
  std::size_t operator()(QuorvelAds::AdState state) const noexcept {
    return std::hash<std::string_view>()(QuorvelAds::rawValue(state));
  }
};
