/*
 * Checks that errorDescription flattens a PlatformError into one line. The description always
 * comes first after "Description:", then "Suggestion:" when one is set, then the cause's
 * description and suggestion, each labelled "Underlying". Parts are joined by single spaces.
 */
#include "QuorvelAds/core/ErrorDescription.h"

#include <gtest/gtest.h>

namespace QuorvelAds {
namespace {

// Fixes the domain to "Test" and the code to 1, so only the description, the suggestion and the
// cause vary between cases.
PlatformError error(std::string description, std::optional<std::string> suggestion = std::nullopt,
                    std::shared_ptr<const PlatformError> underlying = nullptr) {
  return PlatformError{"Test", 1, std::move(description), std::move(suggestion), std::move(underlying)};
}

TEST(ErrorDescriptionTest, JoinsDescriptionsAndSuggestionsOfTheErrorAndItsCause) {
  const auto cause = std::make_shared<const PlatformError>(error("U"));
  const auto advisedCause = std::make_shared<const PlatformError>(error("U", "V"));
  EXPECT_EQ(errorDescription(error("D")), "Description: D");
  EXPECT_EQ(errorDescription(error("D", "S")), "Description: D Suggestion: S");
  EXPECT_EQ(errorDescription(error("D", "S", cause)), "Description: D Suggestion: S Underlying Description: U");
  EXPECT_EQ(errorDescription(error("D", std::nullopt, advisedCause)),
            "Description: D Underlying Description: U Underlying Suggestion: V");
  // An empty description still gives its label, with the space after the colon kept.
  EXPECT_EQ(errorDescription(error("")), "Description: ");
}

}  // namespace
}  // namespace QuorvelAds
