/*
 * Maps the exact text a page sends over the bridge to its enum value. Four constant tables pair
 * each value with its text, and one generic linear search backs all four public lookups. A lookup
 * compares whole strings, case included, and gives the first matching value, or none for any other
 * text. Each table's declared size must equal its row count: an extra row fails to compile, and a
 * missing row leaves a default entry that the search would still visit.
 */
#include "QuorvelAds/presentation/web/MRAIDVocabulary.h"

#include <array>
#include <utility>

namespace QuorvelAds {
namespace {

// The texts are all distinct, so the order of rows changes no result, only how soon the search
// stops.
constexpr std::array<std::pair<MRAIDParameterName, std::string_view>, 14> kParameterNames = {{
    {MRAIDParameterName::allowOrientationChange, "allowOrientationChange"},
    {MRAIDParameterName::command, "command"},
    {MRAIDParameterName::forceOrientation, "forceOrientation"},
    {MRAIDParameterName::url, "url"},
    {MRAIDParameterName::dismissible, "dismissible"},
    {MRAIDParameterName::position, "position"},
    {MRAIDParameterName::eventTrackers, "eventTrackers"},
    {MRAIDParameterName::skParams, "skParams"},
    {MRAIDParameterName::event, "event"},
    {MRAIDParameterName::reason, "reason"},
    {MRAIDParameterName::message, "message"},
    {MRAIDParameterName::metric, "metric"},
    {MRAIDParameterName::valueInt64, "valueInt64"},
    {MRAIDParameterName::valueDouble, "valueDouble"},
}};

constexpr std::array<std::pair<MRAIDCommand, std::string_view>, 8> kCommands = {{
    {MRAIDCommand::open, "open"},
    {MRAIDCommand::close, "close"},
    {MRAIDCommand::setOrientationProperties, "setOrientationProperties"},
    {MRAIDCommand::quorvelTrackOpen, "quorvelTrackOpen"},
    {MRAIDCommand::prepareStoreOverlayView, "prepareStoreOverlayView"},
    {MRAIDCommand::presentStoreOverlayView, "presentStoreOverlayView"},
    {MRAIDCommand::dismissStoreOverlayView, "dismissStoreOverlayView"},
    {MRAIDCommand::quorvelTrackWrapperEvent, "quorvelTrackWrapperEvent"},
}};

constexpr std::array<std::pair<ForceOrientation, std::string_view>, 3> kOrientations = {{
    {ForceOrientation::none, "none"},
    {ForceOrientation::landscape, "landscape"},
    {ForceOrientation::portrait, "portrait"},
}};

// The text "bottom-raised" is not the value's name, so a row's text cannot be derived from its
// enumerator.
constexpr std::array<std::pair<StoreOverlayPosition, std::string_view>, 2> kOverlayPositions = {{
    {StoreOverlayPosition::bottom, "bottom"},
    {StoreOverlayPosition::bottomRaised, "bottom-raised"},
}};

// Scans the rows in order and returns on the first equal text. For example, "portrait" fails
// against "none" and "landscape", then matches the third row; "Portrait" matches nothing and gives
// nullopt.
template <class Word, std::size_t N>
std::optional<Word> wordOf(const std::array<std::pair<Word, std::string_view>, N>& table, std::string_view text) {
  for (const auto& [word, candidate] : table) {
    if (candidate == text) return word;
  }
  return std::nullopt;
}

}  // namespace

// No trimming or case folding happens, so " open" or "Open" gives none.
std::optional<MRAIDParameterName> mraidParameterName(std::string_view text) { return wordOf(kParameterNames, text); }
std::optional<MRAIDCommand> mraidCommand(std::string_view text) { return wordOf(kCommands, text); }
std::optional<ForceOrientation> forceOrientation(std::string_view text) { return wordOf(kOrientations, text); }
std::optional<StoreOverlayPosition> mraidOverlayPosition(std::string_view text) {
  return wordOf(kOverlayPositions, text);
}

}  // namespace QuorvelAds
