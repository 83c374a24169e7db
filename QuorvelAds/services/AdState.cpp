/*
 * Converts between AdState and its raw text through one table searched both ways, so each state's
 * text is written once and the two functions stay each other's inverse.
 */
#include "QuorvelAds/services/AdState.h"

#include <array>
#include <utility>

namespace QuorvelAds {
namespace {

constexpr std::array<std::pair<AdState, std::string_view>, 5> kRawValues = {{
    {AdState::completed, "completed"},
    {AdState::failed, "failed"},
    {AdState::idle, "idle"},
    {AdState::ready, "ready"},
    {AdState::loading, "loading"},
}};

}  // namespace

std::string_view rawValue(AdState state) {
  for (const auto& [candidate, text] : kRawValues) {
    if (candidate == state) return text;
  }
  // Reached only for a value outside the table's five rows.
  return {};
}

std::optional<AdState> adStateFromRawValue(std::string_view text) {
  for (const auto& [state, raw] : kRawValues) {
    if (raw == text) return state;
  }
  return std::nullopt;
}

}  // namespace QuorvelAds
