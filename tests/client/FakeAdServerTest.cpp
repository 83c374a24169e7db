// The fake ad server as tests and the demo use it, driven by plain HTTP
// requests over loopback (real, bounded waits).
#include "tools/fake-adserver/FakeAdServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuorvelAds/core/BidPayload.h"
#include "QuorvelAds/core/TransportScramble.h"
#include "QuorvelAds/platform/http/HTTPSession.h"
#include "client/ClientTestSupport.h"
#include "tools/fake-adserver/AdCatalog.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using fake::FakeAdServer;
using fake::FakeAnswer;
using testing::kRealWaitLimit;

// Each test gets a fresh FakeAdServer on loopback and a real HTTPSession, so scripted answers,
// recorded calls and hit counts start empty in every test.
class FakeAdServerTest : public ::testing::Test {
 protected:
  // Builds the request against the server's own URL for `path` and lets the session's completion
  // fulfil a promise. testing::waitFor bounds the wait, and if no result comes in time the empty
  // HTTPResult it falls back to has no response, so status() reads -1 and the expectation fails
  // instead of hanging.
  HTTPResult send(const std::string& path, std::string method, std::string body = {},
                  HTTPHeaderFields headers = {}) {
    HTTPRequest request(*URL::parse(server.url(path)));
    request.method = std::move(method);
    request.body.assign(body.begin(), body.end());
    request.headerFields = std::move(headers);
    std::promise<HTTPResult> done;
    session.dataTask(std::move(request), [&done](HTTPResult result) { done.set_value(std::move(result)); });
    std::future<HTTPResult> result = done.get_future();
    return testing::waitFor(result).value_or(HTTPResult{});
  }

  // Ad-server calls go to the Twirp prefix plus the method name with a scrambled body. The tests
  // run answer bodies through the same transportScramble to read them back.
  HTTPResult post(const std::string& method, const std::string& plainBody, HTTPHeaderFields headers = {}) {
    return send(std::string(fake::kTwirpPrefix) + method, "POST", transportScramble(plainBody), std::move(headers));
  }

  // The ads of a "RequestAds" call for `units`.
  std::optional<Tolvar_AdResponseBatch> requestAds(const std::vector<std::string>& units) {
    Tolvar_AdUnitBatch request;
    request.setAdUnitExternalIds(units);
    const HTTPResult result = post("RequestAds", request.serializedBytes());
    // Any status other than 200 gives no batch. A 200 whose unscrambled body does not decode also
    // gives none, through fromBytes.
    if (status(result) != 200) return std::nullopt;
    return Tolvar_AdResponseBatch::fromBytes(transportScramble(body(result)));
  }

  // -1 stands for "no response at all", such as a transport error or a wait that ran out, so it
  // never equals a real status code.
  static int status(const HTTPResult& result) { return result.response ? result.response->statusCode : -1; }
  // A missing body and an empty one both read as "", which is what the empty-200 checks compare
  // against.
  static std::string body(const HTTPResult& result) {
    return result.body ? std::string(result.body->begin(), result.body->end()) : std::string();
  }

  // Declared before the session, so the server is constructed first and destroyed last.
  FakeAdServer server;
  HTTPSession session;
};

// One call to each of the three methods, with the server's default answers. Each body must come
// back decoded as that method's message type, and the calls must be recorded in the order they
// were sent.
TEST_F(FakeAdServerTest, DecodesEachMethodsRequestAndRecordsHeadersInOrder) {
  Tolvar_AdUnitBatch batch;
  batch.setId("request-1");
  batch.mutableAdUnitExternalIds().push_back("unit");
  Tolvar_MetricBatch metrics;
  metrics.setAdUnitExternalID("unit");
  Tolvar_ReportErrorRequest errors;
  errors.setAdUnitExternalID("unit");

  EXPECT_EQ(status(post("RequestAds", batch.serializedBytes(), {{"QV-API-Key", "k"}, {"QV-App-ID", "app"}})), 200);
  EXPECT_EQ(status(post("ReportMetric", metrics.serializedBytes())), 200);
  EXPECT_EQ(status(post("ReportError", errors.serializedBytes())), 200);

  const auto calls = server.calls();
  ASSERT_EQ(calls.size(), 3u);
  ASSERT_NE(calls[0].as<Tolvar_AdUnitBatch>(), nullptr);
  EXPECT_EQ(*calls[0].as<Tolvar_AdUnitBatch>(), batch);
  // The lookup uses a lowercased name and still finds "QV-API-Key", so header() matches names
  // regardless of case, while `headers` keeps the spelling that was sent.
  EXPECT_EQ(calls[0].header("qv-api-key"), "k");
  std::vector<std::string> names;
  for (const auto& field : calls[0].headers) names.push_back(field.first);
  EXPECT_LT(std::find(names.begin(), names.end(), "QV-API-Key"), std::find(names.begin(), names.end(), "QV-App-ID"));
  ASSERT_NE(calls[1].as<Tolvar_MetricBatch>(), nullptr);
  EXPECT_EQ(*calls[1].as<Tolvar_MetricBatch>(), metrics);
  ASSERT_NE(calls[2].as<Tolvar_ReportErrorRequest>(), nullptr);
  // callCount counts by method name, the same name used in the path.
  EXPECT_EQ(server.callCount("ReportError"), 1u);
}

// The standing answer is set before the two queued ones, yet the queue is served first, oldest
// entry first. The standing answer is then repeated for every later call and is never used up.
TEST_F(FakeAdServerTest, QueuedAnswersComeFirstThenTheStandingOne) {
  Tolvar_AdResponseBatch ads;
  ads.mutableAdResponses().emplace_back().setId("ad-1");
  server.setAnswer("RequestAds", FakeAnswer::batch(ads));
  server.enqueueAnswer("RequestAds", FakeAnswer::status(500, "first"));
  server.enqueueAnswer("RequestAds", FakeAnswer::undecodable());

  const std::string request = Tolvar_AdUnitBatch().serializedBytes();
  const HTTPResult first = post("RequestAds", request);
  EXPECT_EQ(status(first), 500);
  EXPECT_EQ(body(first), "first");
  const HTTPResult second = post("RequestAds", request);
  EXPECT_EQ(status(second), 200);
  // An "undecodable" answer is still a 200, but its body does not parse as a batch, so the
  // client's decoding path is what gets exercised.
  EXPECT_FALSE(Tolvar_AdResponseBatch::fromBytes(transportScramble(body(second))));
  // Two rounds show that the standing answer stays in place after it has been served.
  for (int i = 0; i < 2; ++i) {
    const HTTPResult standing = post("RequestAds", request);
    EXPECT_EQ(Tolvar_AdResponseBatch::fromBytes(transportScramble(body(standing))), ads);
  }
  // Other methods keep their own script: an empty 200.
  const HTTPResult report = post("ReportError", Tolvar_ReportErrorRequest().serializedBytes());
  EXPECT_EQ(status(report), 200);
  EXPECT_EQ(body(report), "");
}

// Once a key is required, a wrong or missing QV-API-Key gives 403. With the right key, a body that
// cannot be decoded gives 400 and a method the server does not serve gives 404.
TEST_F(FakeAdServerTest, RefusesWrongKeysUndecodableBodiesAndUnknownMethods) {
  server.requireAPIKey("right");
  const std::string request = Tolvar_AdUnitBatch().serializedBytes();
  EXPECT_EQ(status(post("RequestAds", request, {{"QV-API-Key", "wrong"}})), 403);
  EXPECT_EQ(status(post("RequestAds", request)), 403);
  EXPECT_EQ(status(post("RequestAds", request, {{"QV-API-Key", "right"}})), 200);
  EXPECT_EQ(status(post("RequestAds", std::string("\x0A\x05", 2), {{"QV-API-Key", "right"}})), 400);
  EXPECT_EQ(status(post("Initialize", request, {{"QV-API-Key", "right"}})), 404);
  // All five requests are recorded, the refused ones included, so tests can inspect what a refused
  // client sent.
  EXPECT_EQ(server.calls().size(), 5u);
}

// Plain GETs are tallied per path in a separate record from method calls. A path never requested
// counts 0 instead of failing.
TEST_F(FakeAdServerTest, CountsGetHitsPerPath) {
  EXPECT_EQ(status(send("/impression/a", "GET")), 200);
  EXPECT_EQ(status(send("/impression/a", "GET")), 200);
  EXPECT_EQ(status(send("/track/start", "GET")), 200);
  EXPECT_EQ(server.hitCount("/impression/a"), 2u);
  EXPECT_EQ(server.hitCount("/track/start"), 1u);
  EXPECT_EQ(server.hitCount("/impression/b"), 0u);
  EXPECT_TRUE(server.calls().empty());
}

// Content set for a path is served byte for byte with its content type. A path with no content
// still gets a 200 with an empty body. hits() lists every GET path in order of arrival.
TEST_F(FakeAdServerTest, AnswersAGetWithTheContentSetForItsPath) {
  // Bytes that are no text: a PNG signature, a zero byte among them.
  const std::string png("\x89PNG\r\n\x1a\n\0", 9);
  server.setContent("/images/a.png", png, "image/png");

  const HTTPResult image = send("/images/a.png", "GET");
  EXPECT_EQ(status(image), 200);
  EXPECT_EQ(body(image), png);
  ASSERT_TRUE(image.response);
  EXPECT_EQ(image.response->valueForHeaderField("Content-Type"), "image/png");
  const HTTPResult other = send("/images/b.png", "GET");
  EXPECT_EQ(status(other), 200);
  EXPECT_EQ(body(other), "");
  EXPECT_EQ(server.hits(), (std::vector<std::string>{"/images/a.png", "/images/b.png"}));
}

// A delayed answer holds the response for at least its delay. For a one-hour delay, stop() must
// end the pending exchange, so the client sees a transport error within the real wait limit.
TEST_F(FakeAdServerTest, DelayedAnswerArrivesAfterTheDelayAndStopCutsItShort) {
  server.setAnswer("ReportMetric", FakeAnswer::emptyBody().after(200ms));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(status(post("ReportMetric", "")), 200);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);

  server.setAnswer("ReportMetric", FakeAnswer::emptyBody().after(1h));
  std::promise<HTTPResult> done;
  // Sent directly rather than through send(), because send() would block on the hour-long answer.
  HTTPRequest request(*URL::parse(server.url(std::string(fake::kTwirpPrefix) + "ReportMetric")));
  request.method = "POST";
  session.dataTask(std::move(request), [&done](HTTPResult result) { done.set_value(std::move(result)); });
  const auto deadline = std::chrono::steady_clock::now() + kRealWaitLimit;
  // The count must reach 2, since the first, 200 ms call was counted too. Stopping before the
  // server has recorded the second call could refuse the connection instead of cutting a held
  // answer short.
  while (server.callCount("ReportMetric") < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  server.stop();
  auto result = done.get_future();
  ASSERT_EQ(result.wait_for(kRealWaitLimit), std::future_status::ready);
  EXPECT_TRUE(result.get().error);
}

// The catalog answers each requested unit with only its own ads, in catalog order. It replaces
// every "{{SERVER}}" placeholder with the server's address, in plain URLs, inside HTML, and in
// VAST and native fields.
TEST_F(FakeAdServerTest, AnswersEachAdUnitWithItsOwnAdsTheServersAddressFilledIn) {
  Tolvar_AdResponseBatch ads;
  Tolvar_AdResponse& page = ads.mutableAdResponses().emplace_back();
  page.setId("page");
  page.setAdUnitExternalID("unit-a");
  page.setImpressionURL("{{SERVER}}/impression/page");
  page.setHtml("<a href=\"{{SERVER}}/click/page\">{{SERVER}}</a>");
  Tolvar_AdResponse& video = ads.mutableAdResponses().emplace_back();
  video.setId("video");
  video.setAdUnitExternalID("unit-b");
  Tolvar_VAST vast;
  vast.setImpressionUrls({"{{SERVER}}/vast-impression"});
  vast.mutableCreative().setUrl("{{SERVER}}/video.mp4");
  vast.mutableCreative().mutableTrackingEvents().emplace_back().setUri("{{SERVER}}/start");
  vast.mutableCompanion().setHtml("<img src=\"{{SERVER}}/end.png\">");
  video.setVast(vast);
  Tolvar_AdResponse& native = ads.mutableAdResponses().emplace_back();
  native.setId("native");
  native.setAdUnitExternalID("unit-a");
  Tolvar_Native assets;
  assets.mutableIcon().setUrl("{{SERVER}}/icon.png");
  assets.setClickTrackingUrls({"{{SERVER}}/click-tracking"});
  native.setNative(assets);
  // The responder's lambda owns the catalog through the shared_ptr, so the catalog stays alive for
  // as long as the server may call it.
  const auto catalog = std::make_shared<const fake::AdCatalog>(ads, server.address());
  server.setResponder("RequestAds", [catalog](const fake::ReceivedCall& call) { return catalog->answer(call); });
  const std::string at = server.address();

  const std::optional<Tolvar_AdResponseBatch> forA = requestAds({"unit-a"});
  ASSERT_TRUE(forA);
  // unit-a has two ads, "page" and "native", returned in the order they were added. "video"
  // belongs to unit-b and is left out.
  ASSERT_EQ(forA->adResponses().size(), 2u);
  EXPECT_EQ(forA->adResponses()[0].impressionURL(), at + "/impression/page");
  EXPECT_EQ(forA->adResponses()[0].html(), "<a href=\"" + at + "/click/page\">" + at + "</a>");
  EXPECT_EQ(forA->adResponses()[1].native().icon().url(), at + "/icon.png");
  EXPECT_EQ(forA->adResponses()[1].native().clickTrackingUrls(), std::vector<std::string>{at + "/click-tracking"});

  // "unit-c" has no ads and is skipped without an error, so only unit-b's single VAST ad comes
  // back.
  const std::optional<Tolvar_AdResponseBatch> forB = requestAds({"unit-c", "unit-b"});
  ASSERT_TRUE(forB);
  ASSERT_EQ(forB->adResponses().size(), 1u);
  const Tolvar_VAST& served = forB->adResponses()[0].vast();
  EXPECT_EQ(served.impressionUrls(), std::vector<std::string>{at + "/vast-impression"});
  EXPECT_EQ(served.creative().url(), at + "/video.mp4");
  EXPECT_EQ(served.creative().trackingEvents()[0].uri(), at + "/start");
  EXPECT_EQ(served.companion().html(), "<img src=\"" + at + "/end.png\">");

  // A unit with no ads still gets a 200 and an empty batch, not a failure.
  const std::optional<Tolvar_AdResponseBatch> none = requestAds({"unit-z"});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->adResponses().empty());

  // A unit's bid payload carries its ads as served.
  const std::optional<Tolvar_AdResponseBatch> won = readBidPayload(catalog->bidPayloadFor("unit-a"));
  // The bid payload for unit-a decodes to the same batch that RequestAds served, placeholders
  // already filled.
  ASSERT_TRUE(won);
  EXPECT_EQ(*won, *forA);
}

}  // namespace
}  // namespace QuorvelAds
