// What an ad server's answer or a creative's page can make of the SDK's log
// and reports with texts of any size: each hostile text below gives one
// report, which quotes at most a kibibyte of it, no log line holds more of
// it, and nothing of it reaches the HTTP layer. Played on a banner, whose
// page is the same HTMLView as every other ad's.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/InputLimits.h"
#include "support/bytes.h"
#include "units/BannerAdFixtures.h"

namespace QuorvelAds::testing {
namespace {

using Dictionary = DynamicValue::Dictionary;

// A text of `length` bytes: `start`, then filler.
std::string hostileText(std::size_t length, std::string start) {
  start.resize(length, 'x');
  return start;
}

// More filler than any line or report may quote.
const std::string kMoreThanQuoted(kQuotedTextByteLimit + 1, 'x');

// The first kibibyte of an ASCII text, as a report quotes it.
std::string quoted(const std::string& text) { return text.substr(0, kQuotedTextByteLimit); }

const std::string kLongImpressionURL = hostileText(2'000'000, "https://t.example/impression?") + " ";
const std::string kTooLongTrackingURL = hostileText(kPageURLByteLimit + 1, "https://t.example/open?");
const std::string kBodyTooLarge = "mraidJsCallEmpty \"Message body larger than 262144 bytes\"";

DynamicValue overlayWithTrackers(std::size_t count) {
  DynamicValue::List trackers;
  trackers.reserve(count);
  for (std::size_t i = 0; i < count; ++i) trackers.emplace_back("https://t.example/overlay?i=" + std::to_string(i));
  return Dictionary{{"command", "prepareStoreOverlayView"},
                    {"dismissible", true},
                    {"position", "bottom"},
                    {"skParams", Dictionary{}},
                    {"eventTrackers", std::move(trackers)}};
}

struct HostileTextCase {
  std::string name;
  // The banner's answer.
  std::function<Tolvar_AdResponse()> answer;
  // What its page then posts to the bridge; none: the answer alone.
  std::function<DynamicValue()> pageMessage;
  // The one report, as `describe` writes it.
  std::string report;
};

void PrintTo(const HostileTextCase& textCase, std::ostream* os) { *os << textCase.name; }

class HostileTextTest : public BannerFixture, public ::testing::WithParamInterface<HostileTextCase> {};

TEST_P(HostileTextTest, GivesOneReportQuotingAKibibyteAtMostAndSendsNothing) {
  const HostileTextCase& textCase = GetParam();
  ScopedShowPrivateData shown(sdkLog());
  ScopedLogCapture capture(sdkLog());

  load(textCase.answer());
  if (textCase.pageMessage) {
    ASSERT_EQ(events, Events{"didLoad"});
    ASSERT_TRUE(htmlBannerView()->htmlView()->initialLoadComplete());
    webOf(*htmlBannerView()->htmlView()).postScriptMessage("qvMRAIDBridge", textCase.pageMessage());
    env.runUntilIdle();
  }

  EXPECT_EQ(takeErrors(), std::vector<std::string>{textCase.report});
  EXPECT_EQ(fetched(), std::vector<std::string>{});
  for (const std::string& line : capture.messages()) {
    EXPECT_EQ(line.find(kMoreThanQuoted), std::string::npos) << line.size() << " bytes: " << line.substr(0, 80);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, HostileTextTest,
    ::testing::Values(
        HostileTextCase{"UnparsableImpressionURLOf2000000Bytes",
                        [] { return changed(htmlBanner(), [](auto& ad) { ad.setImpressionURL(kLongImpressionURL); }); },
                        nullptr,
                        "adResponseInvalidImpressionURL \"" + quoted(kLongImpressionURL) + "\""},
        HostileTextCase{"OpenOf10MB",
                        htmlBanner,
                        [] {
                          return Dictionary{{"command", "open"},
                                            {"url", hostileText(10 * kMebibyte, "https://advertiser.example/?")}};
                        },
                        kBodyTooLarge},
        HostileTextCase{"OverlayWith200000EventTrackers", htmlBanner, [] { return overlayWithTrackers(200'000); },
                        kBodyTooLarge},
        HostileTextCase{"TrackingRequestInABodyPastItsLimit",
                        htmlBanner,
                        [] {
                          return Dictionary{{"command", "quorvelTrackOpen"},
                                            {"url", "https://t.example/open"},
                                            {"padding", hostileText(kScriptMessageByteLimit, "")}};
                        },
                        kBodyTooLarge},
        HostileTextCase{"TrackingURLOf64KiBAndOneByte",
                        htmlBanner,
                        [] { return Dictionary{{"command", "quorvelTrackOpen"}, {"url", kTooLongTrackingURL}}; },
                        "mraidTrackOpenInvalidURL \"" + quoted(kTooLongTrackingURL) + "\""},
        HostileTextCase{"ErrorMessageOf200000Bytes",
                        htmlBanner,
                        [] {
                          return Dictionary{{"command", "quorvelTrackWrapperEvent"},
                                            {"event", "error"},
                                            {"message", hostileText(200'000, "")}};
                        },
                        "unknownErrorReason \"" + std::string(kQuotedTextByteLimit, 'x') + "\""}),
    CaseName());

}  // namespace
}  // namespace QuorvelAds::testing
