// What the fake ad server program prints of its calls and hits: one line
// each, the reports' entries below them, the header fields and parameters
// once (again only where they change), the API key never.
#include "tools/fake-adserver/CallTranscript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/TransportScramble.h"

namespace QuorvelAds {
namespace {

using fake::CallTranscript;
using fake::ReceivedCall;

// The API key header has the same value as the default key in parameters(), so one search for that
// text proves it is redacted in both places. Host and Content-Length come first and last; only
// verbose prints them. The version header is reached as index 2 further down, so this order
// matters.
const fake::HeaderList kHeaders = {{"Host", "127.0.0.1:8080"},
                                   {"Accept", "application/protobuf"},
                                   {"QV-SDK-Version", "1.0.0"},
                                   {"QV-API-Key", "secret-key"},
                                   {"Content-Length", "99"}};

// Builds the SDK parameters each call carries. Only free storage and the key vary, so a test can
// change either the field the transcript sets aside or one it reprints; an empty key drops the
// api_key line altogether.
Tolvar_SDKParameters parameters(std::int64_t freeStorage, std::string apiKey = "secret-key") {
  Tolvar_SDKParameters made;
  made.setBundleID("com.example.game");
  made.setApiKey(std::move(apiKey));
  made.mutableDevice().setStorageBytesAvailable(freeStorage);
  return made;
}

// The body is 100 bytes while Content-Length says 99, so "100 bytes" in the expected lines shows
// the size comes from the body itself. A 200 answers with the scrambled batch of answeredAds: the
// trailing count is 8 bytes for one id, 16 for two, and none for an empty batch. Any other status
// answers with a JSON error that the line prints verbatim.
ReceivedCall adRequest(const std::string& unit, const Tolvar_SDKParameters& sdkParameters,
                       const std::vector<std::string>& answeredAds, int status = 200) {
  Tolvar_AdUnitBatch batch;
  batch.mutableAdUnitExternalIds().push_back(unit);
  Tolvar_AdSlotSize& slot = batch.mutableAdSlotSizes().emplace_back();
  slot.setWidth(320);
  slot.setHeight(50);
  batch.setSdkParameters(sdkParameters);
  Tolvar_AdResponseBatch answer;
  for (const std::string& id : answeredAds) answer.mutableAdResponses().emplace_back().setId(id);
  ReceivedCall call;
  call.method = "RequestAds";
  call.path = "/twirp/tolvar.Tolvar/RequestAds";
  call.headers = kHeaders;
  call.body = std::string(100, 'x');
  call.decoded = batch;
  call.answeredStatus = status;
  call.answeredBody = status == 200 ? transportScramble(answer.serializedBytes()) : R"({"code":"unauthenticated"})";
  return call;
}

// getline gives no empty element for a trailing newline, so the vector holds exactly the printed
// lines.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(CallTranscriptTest, OneLinePerCallAndHitWithTheReportsEntriesBelow) {
  std::ostringstream out;
  CallTranscript transcript(out, /*verbose=*/false);
  const Tolvar_SDKParameters sdkParameters = parameters(1000);
  // The four requests cover one ad, no ad ("no ad", no byte count), two ads ("ads", joined by
  // commas) and a 403, whose error body takes the place of the ad summary.
  transcript.printCall(adRequest("unit-a", sdkParameters, {"ad-1"}));
  transcript.printCall(adRequest("unit-b", sdkParameters, {}));
  transcript.printCall(adRequest("unit-c", sdkParameters, {"ad-2", "ad-3"}));
  transcript.printCall(adRequest("unit-d", sdkParameters, {}, 403));

  // The reports reuse an ad request's envelope and change only method and decoded. Clearing
  // answeredBody makes the line end at the status.
  ReceivedCall errors = adRequest("unit-a", sdkParameters, {});
  Tolvar_ReportErrorRequest errorBatch;
  errorBatch.setAdUnitExternalID("unit-a");
  errorBatch.mutableAdResponse().setId("ad-1");
  errorBatch.setSdkParameters(sdkParameters);
  // The message holds a newline and quotes. The transcript escapes both, so each entry stays on
  // one indented line, as the expected entry shows.
  errorBatch.mutableErrors().push_back(
      makeSDKError(Tolvar_SDKError::Reason::adExpired, "ad was not displayed\nbefore it \"expired\""));
  // A Twirp error entry names the method it came from after "of".
  errorBatch.mutableErrors().push_back(
      makeTwirpError("RequestAds", Tolvar_TwirpError::Reason::responseDeserializationFailed, "method: RequestAds"));
  errors.method = "ReportError";
  errors.decoded = errorBatch;
  errors.answeredBody.clear();
  transcript.printCall(errors);

  // Copied from errors, so the size and status stay the same. The metric batch sets no ad unit,
  // which the line shows as "(no ad unit)".
  ReceivedCall metrics = errors;
  Tolvar_MetricBatch metricBatch;
  metricBatch.setSdkParameters(sdkParameters);
  Tolvar_SDKMetric& metric = metricBatch.mutableMetrics().emplace_back();
  metric.setType(Tolvar_SDKMetricType::iosStoreKitLoadTimeMs);
  metric.setValueDouble(1.5);
  metrics.method = "ReportMetric";
  metrics.decoded = metricBatch;
  transcript.printCall(metrics);

  // With decoded left as std::monostate there is no unit and there are no entries. The line holds
  // only the method, the size ("1 byte", singular, for a one-byte body) and the status.
  ReceivedCall undecodable = errors;
  undecodable.decoded = std::monostate{};
  undecodable.body = "z";
  undecodable.answeredStatus = 400;
  transcript.printCall(undecodable);
  // A hit of size 0 prints no byte count, while 719 prints "719 bytes"; both show 200.
  transcript.printHit("/impression/ad-1", 0);
  transcript.printHit("/images/icon.png", 719);

  // The first call is followed by the indented header and parameter block, which the next test
  // checks in full. Here only its opening line is checked. Then everything from index 1 up to the
  // first unindented line is erased, so the rest compares as one list.
  std::vector<std::string> lines = linesOf(out.str());
  // The header fields and the parameters below the first call: once.
  ASSERT_GT(lines.size(), 1u);
  EXPECT_EQ(lines[1], "  header fields, the same on later calls unless printed again:");
  const auto firstCallEnd = std::find_if(lines.begin() + 1, lines.end(),
                                         [](const std::string& line) { return !line.starts_with("  "); });
  lines.erase(lines.begin() + 1, firstCallEnd);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "POST RequestAds unit-a, slot 320 x 50, 100 bytes: 200, ad ad-1, 8 bytes",
                       "POST RequestAds unit-b, slot 320 x 50, 100 bytes: 200, no ad",
                       "POST RequestAds unit-c, slot 320 x 50, 100 bytes: 200, ads ad-2, ad-3, 16 bytes",
                       "POST RequestAds unit-d, slot 320 x 50, 100 bytes: 403, {\"code\":\"unauthenticated\"}",
                       "POST ReportError unit-a, ad ad-1, 2 errors, 100 bytes: 200",
                       "  error AD_EXPIRED \"ad was not displayed\\nbefore it \\\"expired\\\"\"",
                       "  error RESPONSE_DESERIALIZATION_FAILED of RequestAds \"method: RequestAds\"",
                       "POST ReportMetric (no ad unit), 1 metric, 100 bytes: 200",
                       "  metric IOS_STORE_KIT_LOAD_TIME_MS 1.5",
                       "POST ReportError, 1 byte: 400",
                       "GET /impression/ad-1: 200",
                       "GET /images/icon.png: 200, 719 bytes",
                   }));
}

// The first call prints both blocks. The second differs only in free storage, which is no reason
// to reprint. The third empties the key, so the parameters come again without api_key. The fourth
// changes the SDK version header, so only the headers come again, still without Host and
// Content-Length.
TEST(CallTranscriptTest, HeaderFieldsAndParametersArePrintedAgainOnlyWhereTheyChange) {
  std::ostringstream out;
  CallTranscript transcript(out, /*verbose=*/false);
  transcript.printCall(adRequest("unit-a", parameters(1000), {"ad-1"}));
  // Only the free storage differs, a fresh measurement at each call.
  transcript.printCall(adRequest("unit-a", parameters(2000), {"ad-1"}));
  // A reporter made before the key was set.
  transcript.printCall(adRequest("unit-a", parameters(2000, ""), {"ad-1"}));
  ReceivedCall otherVersion = adRequest("unit-a", parameters(2000, ""), {"ad-1"});
  // Index 2 of kHeaders is QV-SDK-Version.
  otherVersion.headers[2].second = "1.0.1";
  transcript.printCall(otherVersion);

  const std::string text = out.str();
  // The key must appear nowhere: it shows as <redacted> both in the header and inside the
  // parameters.
  EXPECT_EQ(text.find("secret-key"), std::string::npos) << text;
  const std::vector<std::string> lines = linesOf(text);
  const std::string call = "POST RequestAds unit-a, slot 320 x 50, 100 bytes: 200, ad ad-1, 8 bytes";
  const std::string headers = "  header fields, the same on later calls unless printed again:";
  const std::string sdkParameters =
      "  sdk_parameters, the same on later calls unless printed again (free storage aside):";
  EXPECT_EQ(lines, (std::vector<std::string>{
                       call,
                       headers,
                       "    Accept: application/protobuf",
                       "    QV-SDK-Version: 1.0.0",
                       "    QV-API-Key: <redacted>",
                       sdkParameters,
                       "    bundle_id: \"com.example.game\"",
                       "    device {",
                       "      storage_bytes_available: 1000",
                       "    }",
                       "    api_key: \"<redacted>\"",
                       call,
                       call,
                       sdkParameters,
                       "    bundle_id: \"com.example.game\"",
                       "    device {",
                       "      storage_bytes_available: 2000",
                       "    }",
                       call,
                       headers,
                       "    Accept: application/protobuf",
                       "    QV-SDK-Version: 1.0.1",
                       "    QV-API-Key: <redacted>",
                   }));
}

// Verbose prints the full header list and the whole request after every call, and remembers
// nothing between calls, so two identical calls give two identical blocks.
TEST(CallTranscriptTest, VerboseShowsEveryCallWhole) {
  std::ostringstream out;
  CallTranscript transcript(out, /*verbose=*/true);
  for (int i = 0; i < 2; ++i) transcript.printCall(adRequest("unit-a", parameters(1000), {"ad-1"}));

  const std::string text = out.str();
  EXPECT_EQ(text.find("secret-key"), std::string::npos) << text;
  const std::vector<std::string> lines = linesOf(text);
  const std::vector<std::string> call = {
      "POST RequestAds unit-a, slot 320 x 50, 100 bytes: 200, ad ad-1, 8 bytes",
      "  header fields:",
      "    Host: 127.0.0.1:8080",
      "    Accept: application/protobuf",
      "    QV-SDK-Version: 1.0.0",
      "    QV-API-Key: <redacted>",
      "    Content-Length: 99",
      "  request:",
      "    sdk_parameters {",
      "      bundle_id: \"com.example.game\"",
      "      device {",
      "        storage_bytes_available: 1000",
      "      }",
      "      api_key: \"<redacted>\"",
      "    }",
      "    ad_unit_external_ids: \"unit-a\"",
      "    ad_slot_sizes {",
      "      width: 320",
      "      height: 50",
      "    }",
  };
  std::vector<std::string> twice = call;
  twice.insert(twice.end(), call.begin(), call.end());
  EXPECT_EQ(lines, twice);

  // A report's entries come first, as without `verbose`.
  ReceivedCall report = adRequest("unit-a", parameters(1000), {});
  Tolvar_MetricBatch metrics;
  metrics.setAdUnitExternalID("unit-a");
  Tolvar_SDKMetric& metric = metrics.mutableMetrics().emplace_back();
  metric.setType(Tolvar_SDKMetricType::adRequestToResponseDurationMs);
  metric.setValueInt64(6);
  report.method = "ReportMetric";
  report.decoded = metrics;
  report.answeredBody.clear();
  // Clears the stream so that reportLines holds only the report's output.
  out.str("");
  transcript.printCall(report);
  const std::vector<std::string> reportLines = linesOf(out.str());
  ASSERT_GT(reportLines.size(), 2u);
  // The entry comes at index 1, before "header fields:" at index 2.
  EXPECT_EQ(reportLines[0], "POST ReportMetric unit-a, 1 metric, 100 bytes: 200");
  EXPECT_EQ(reportLines[1], "  metric AD_REQUEST_TO_RESPONSE_DURATION_MS 6");
  EXPECT_EQ(reportLines[2], "  header fields:");
}

}  // namespace
}  // namespace QuorvelAds
