/*
 * Checks the text values of AdState: each of the five states turns into a raw value that reads
 * back as the same state, and lookups are exact, so case differences, empty text or surrounding
 * spaces yield no state.
 */
#include "QuorvelAds/services/AdState.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace QuorvelAds {
namespace {

TEST(AdStateTest, RawValuesRoundTripAndNothingElseIsAState) {
  for (AdState state : {AdState::completed, AdState::failed, AdState::idle, AdState::ready, AdState::loading}) {
    EXPECT_EQ(adStateFromRawValue(rawValue(state)), state);
  }
  EXPECT_EQ(rawValue(AdState::loading), "loading");
  EXPECT_EQ(adStateFromRawValue("completed"), AdState::completed);
  for (const char* text : {"Ready", "", "READY", " idle", "loading "}) {
    EXPECT_EQ(adStateFromRawValue(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace QuorvelAds
