// What the ad unit tests share: bid payloads (BidPayloads.h), changed ad
// responses, the text of an SDK error, a reporter's errors, a log of
// callbacks, its metrics, the page's calls from the SDK, and the fake ad server that a unit test program owns, with the
// one ad it serves and the one request it received. The units' reporters
// send what they queue to that server, which the program points the SDK at
// before its first test (also for the ad requests that go to the server);
// the tests read the reports from the reporters' queues before a flush could
// take them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvelAds/core/Logger.h"
#include "QuorvelAds/platform/protobuf/enum_support.h"
#include "QuorvelAds/platform/web/HeadlessWebView.h"
#include "QuorvelAds/presentation/web/MRAIDPageCalls.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"
#include "support/BidPayloads.h"
#include "tools/fake-adserver/FakeAdServer.h"
#include "tools/fake-adserver/SDKServerAddress.h"

namespace QuorvelAds::testing {

using Events = std::vector<std::string>;

// The one host the test ads' pages may send the user to.
inline constexpr const char* kClickHost = "click.example";

// `response` after `change`.
inline Tolvar_AdResponse changed(Tolvar_AdResponse response, const std::function<void(Tolvar_AdResponse&)>& change) {
  change(response);
  return response;
}

// "<reason> \"<message>\"" of an SDK error.
inline std::string describe(const Tolvar_Error& error) {
  return protobuf::enumDisplayText(error.sdkError().reason()) + " \"" + error.sdkError().message() + "\"";
}

// The errors in `logger`, taken out of it, as `describe` writes them.
inline std::vector<std::string> takeErrors(Logger& logger) {
  std::vector<std::string> errors;
  for (const Tolvar_Error& error : logger.errors().dequeueAll()) errors.push_back(describe(error));
  return errors;
}

using Metrics = std::vector<std::pair<Tolvar_SDKMetricType, std::int64_t>>;

// The metrics in `logger`, taken out of it, each as its type and value.
inline Metrics takeMetrics(Logger& logger) {
  Metrics metrics;
  for (const Tolvar_SDKMetric& metric : logger.metrics().dequeueAll()) {
    metrics.emplace_back(metric.type(), metric.valueInt64());
  }
  return metrics;
}

// The scripts the SDK ran in `web`, in order, each without the bridge's
// call prefix where it has one (the calls of MRAIDPageCalls.h).
inline std::vector<std::string> pageCalls(const HeadlessWebView& web) {
  std::vector<std::string> calls;
  for (std::string_view script : web.evaluatedScripts()) {
    if (script.starts_with(kMRAIDAdapterCallPrefix)) script.remove_prefix(kMRAIDAdapterCallPrefix.size());
    calls.emplace_back(script);
  }
  return calls;
}

// What a page call told the page of its viewability: "viewable" or "not
// viewable"; none for a call of another kind.
inline std::optional<std::string> viewabilityOf(std::string_view call) {
  if (call == kViewableCall) return "viewable";
  if (call == kNotViewableCall) return "not viewable";
  return std::nullopt;
}

// Owns the program's fake ad server, made and pointed at before the first
// test; it lives until the process ends, like the SDK's client.
class FakeServerEnvironment : public ::testing::Environment {
 public:
  static fake::FakeAdServer& server() { return *server_; }

  void SetUp() override {
    server_ = new fake::FakeAdServer;
    ASSERT_TRUE(fake::pointSDKAtServer(server_->address()));
  }

 private:
  static inline fake::FakeAdServer* server_ = nullptr;
};

// One registration per program, whichever of its files include this.
inline const ::testing::Environment* const kFakeServerEnvironment =
    ::testing::AddGlobalTestEnvironment(new FakeServerEnvironment);

// Has the program's server answer every "RequestAds" with `response` alone.
inline void serveOnRequest(const Tolvar_AdResponse& response) {
  Tolvar_AdResponseBatch batch;
  batch.setAdResponses({response});
  FakeServerEnvironment::server().setAnswer("RequestAds", fake::FakeAnswer::batch(batch));
}

// The one ad request the program's server received, with its one slot; none
// (and a test failure) for anything else.
inline std::optional<Tolvar_AdUnitBatch> theOneAdRequest() {
  const std::vector<fake::ReceivedCall> calls = FakeServerEnvironment::server().calls("RequestAds");
  const Tolvar_AdUnitBatch* request = calls.size() == 1 ? calls[0].as<Tolvar_AdUnitBatch>() : nullptr;
  if (request == nullptr || request->adSlotSizes().size() != 1) {
    ADD_FAILURE() << calls.size() << " ad requests, not one with one slot";
    return std::nullopt;
  }
  return *request;
}

// The one ad request the program's server received is for `adUnitID` alone
// and a slot of `width` by `height`.
inline void expectTheOneAdRequest(const std::string& adUnitID, std::int64_t width, std::int64_t height) {
  const std::optional<Tolvar_AdUnitBatch> request = theOneAdRequest();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->adUnitExternalIds(), std::vector<std::string>{adUnitID});
  EXPECT_EQ(request->adSlotSizes()[0].width(), width);
  EXPECT_EQ(request->adSlotSizes()[0].height(), height);
}

}  // namespace QuorvelAds::testing
