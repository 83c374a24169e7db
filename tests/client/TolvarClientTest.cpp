// The ad-server client's remote calls against the fake ad server over
// loopback (real, bounded waits). Request bodies are decoded twice: by the
// server with the SDK's message code, and here with stock libprotobuf, so
// that an encoding fault shared by client and server cannot hide.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "QuorvelAds/core/TolvarClient.h"
#include "QuorvelAds/core/TransportScramble.h"
#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/http/CurlTransport.h"
#include "QuorvelAds/schema/tolvar/tolvar.pb.h"
#include "client/ClientTestSupport.h"
#include "platform/support/HoldingTransport.h"
#include "platform/support/ScriptedAnswerHost.h"
#include "tools/fake-adserver/FakeAdServer.h"

namespace QuorvelAds {
namespace {

// The shared curl transport, noting the thread on which it ends transfers.
class ThreadNotingTransport final : public HTTPTransport {
 public:
  // Hands each transfer to the shared curl transport with a wrapped completion that records the
  // calling thread before it calls the caller's completion. So by the time a test sees an outcome,
  // endedOn already names the thread that ended that transfer. The wrapper captures this, so the
  // transport must outlive every transfer; the fixture keeps it in a shared_ptr for the whole
  // test.
  void perform(HTTPRequest request, HTTPTransferLimits limits, HTTPCompletion completion) override {
    CurlTransport::shared()->perform(std::move(request), limits,
                                     [this, completion = std::move(completion)](HTTPResult result) {
                                       {
                                         // The completion runs on the transport's thread while the
                                         // test reads endedOn from its own thread, so both sides
                                         // take the mutex.
                                         std::lock_guard lock(mutex_);
                                         endedOn_ = std::this_thread::get_id();
                                       }
                                       completion(std::move(result));
                                     });
  }

  // The thread that ended the latest transfer.
  std::thread::id endedOn() const {
    std::lock_guard lock(mutex_);
    return endedOn_;
  }

 private:
  // Mutable so that the const reader can lock it.
  mutable std::mutex mutex_;
  // Holds a default-constructed id, which is no thread, until the first transfer ends. A call that
  // never reaches the transport leaves the previous value here.
  std::thread::id endedOn_;
};

using fake::FakeAdServer;
using fake::FakeAnswer;
using testing::callAndWait;
using testing::ScopedMainBundle;
using TwirpReason = Tolvar_TwirpError::Reason;

// Each test gets a fresh fake server, an empty key store and a thread-noting transport. Clients
// are locals inside the tests, so they are destroyed before these members they point at.
class TolvarClientTest : public ::testing::Test {
 protected:
  // The client keeps a pointer to the fixture's key store and shares the fixture's transport. The
  // last configuration member is left null.
  std::unique_ptr<TolvarClient> clientFor(std::string address) {
    return std::make_unique<TolvarClient>(TolvarClient::Configuration{std::move(address), &keys, transport, nullptr});
  }

  // The batch has nested messages, repeated strings and submessages, an enum and a wrapper set to
  // false. The stock decoder check can therefore tell a false wrapper that was sent
  // (has_consent_v2 true, value false) from one that was left out.
  static Tolvar_AdUnitBatch sampleBatch() {
    Tolvar_AdUnitBatch batch;
    batch.setId("4E1D3B52-4C0B-4C1E-9C43-5B3D0E0B9F11");
    batch.setAt(1'700'000'000'123);
    batch.mutableAdUnitExternalIds().push_back("unit-1");
    Tolvar_AdSlotSize& slot = batch.mutableAdSlotSizes().emplace_back();
    slot.setWidth(390);
    slot.setHeight(844);
    Tolvar_SDKParameters& parameters = batch.mutableSdkParameters();
    parameters.setApiKey("k-123");
    parameters.setSdkVersion("1.0.0");
    parameters.mutableDevice().setHardwareVersion("x86_64");
    parameters.mutableDevice().mutableSupportedDeviceDimensions().push_back(Rtb_LogicalSize::l320X480);
    // A false value still has to put the wrapper submessage on the wire; the stock check later
    // asserts its presence.
    parameters.mutableUser().mutableConsentV2().setValue(false);
    return batch;
  }

  FakeAdServer server;
  APIKeyStore keys;
  std::shared_ptr<ThreadNotingTransport> transport = std::make_shared<ThreadNotingTransport>();
};

// Every way the remote call can end against a real socket: no listener, a non-HTTP peer, success,
// non-200 statuses with text or binary bodies, a 200 whose body fails to decode, and an address
// that cannot be parsed.
TEST_F(TolvarClientTest, ServerBehavioursAndTheErrorEachGives) {
  // A server stopped before use gives an address where nothing listens, so the connection fails
  // and the fake server records no call.
  FakeAdServer closed;
  closed.stop();
  // Answers without a status line, as HTTP/0.9 does.
  testing::ScriptedAnswerHost notHTTP("<html>no status line</html>", true);
  // callsSeen is the number of calls the fake server records for this case alone.
  struct Case {
    std::string name;
    std::string address;
    std::optional<FakeAnswer> answer;
    std::optional<TwirpReason> reason;  // none: success
    std::string message;                // checked when not empty
    std::size_t callsSeen;
  };
  // Used both to build the expected URL-error message and to count the requests that the non-HTTP
  // host received.
  const std::string prefix = std::string(TolvarClient::kBasePath);
  // The 500 case's body is not UTF-8, so the message ends at the status with no quoted body. A 204
  // quotes its empty body after the colon. The text-body decode failure quotes the body after
  // "data: ".
  const std::vector<Case> cases = {
      {"closed port", closed.address(), std::nullopt, TwirpReason::requestFailed, "", 0},
      {"an answer that is no HTTP", notHTTP.url(""), std::nullopt, TwirpReason::requestFailed,
       "The server's answer was not an HTTP/1.x response.", 0},
      {"200 with an empty body", server.address(), FakeAnswer::emptyBody(), std::nullopt, "", 1},
      {"204", server.address(), FakeAnswer::status(204), TwirpReason::responseNon200StatusCode,
       "Received 204 HTTP response: ", 1},
      {"403 with a text body", server.address(), FakeAnswer::status(403, "invalid key"),
       TwirpReason::responseNon200StatusCode, "Received 403 HTTP response: invalid key", 1},
      {"500 with a body that is not UTF-8", server.address(), FakeAnswer::status(500, "\xFF\xFE oops"),
       TwirpReason::responseNon200StatusCode, "Received 500 HTTP response", 1},
      {"200 that does not decode", server.address(), FakeAnswer::undecodable(),
       TwirpReason::responseDeserializationFailed, "method: RequestAds", 1},
      // "A" unscrambles to an unfinished varint tag, and is valid UTF-8.
      {"200 that does not decode, text body", server.address(), FakeAnswer::status(200, "A"),
       TwirpReason::responseDeserializationFailed, "method: RequestAds data: A", 1},
      {"address that is not a URL", "http://bad host", std::nullopt, TwirpReason::unknownReason,
       "Invalid request URL: http://bad host" + prefix + "RequestAds", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // server.calls() accumulates across cases, so each case counts only the calls added since this
    // snapshot.
    const std::size_t before = server.calls().size();
    // An answer is queued only for cases that reach the fake server, and it is queued under the
    // method name, so this call consumes it.
    if (c.answer) server.enqueueAnswer("RequestAds", *c.answer);
    const auto client = clientFor(c.address);
    const auto outcome = callAndWait(*client, &TolvarClient::callRequestAds, sampleBatch());
    ASSERT_TRUE(outcome);
    // Never on the caller's thread: an answer (or a failed transfer) where the
    // transport ended it, without another hop; an address that is not a URL,
    // which is never sent, on the client's queue.
    EXPECT_NE(outcome->thread, std::this_thread::get_id());
    // The unparsable address is picked out by its message prefix. It never reaches the transport,
    // so endedOn would still name the previous case's thread; the test checks the client's queue
    // instead.
    if (c.message.starts_with("Invalid request URL")) {
      EXPECT_TRUE(outcome->onSessionQueue);
    } else {
      // Answers and failed transfers must complete directly on the thread on which the transport
      // ended the transfer.
      EXPECT_EQ(outcome->thread, transport->endedOn());
    }
    EXPECT_EQ(server.calls().size() - before, c.callsSeen);
    // Only the empty-body 200 succeeds: an empty body decodes to the default batch, which is
    // compared with a freshly constructed one.
    if (!c.reason) {
      ASSERT_TRUE(std::holds_alternative<Tolvar_AdResponseBatch>(outcome->result));
      EXPECT_EQ(std::get<Tolvar_AdResponseBatch>(outcome->result), Tolvar_AdResponseBatch());
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<Tolvar_Error>(outcome->result));
    const Tolvar_Error& error = std::get<Tolvar_Error>(outcome->result);
    // Every failure in this table is reported as the twirpError alternative of the error oneof.
    ASSERT_EQ(error.error().currentCase(), Tolvar_Error::OneOf_Error::Case::twirpError);
    EXPECT_EQ(error.twirpError().method(), "RequestAds");
    EXPECT_EQ(error.twirpError().reason(), *c.reason);
    // The closed-port message comes from the transport's own wording, so the test only checks that
    // it is not empty.
    if (!c.message.empty()) {
      EXPECT_EQ(error.twirpError().message(), c.message);
    } else {
      EXPECT_FALSE(error.twirpError().message().empty());
    }
  }
  // The call that had no HTTP answer went once.
  EXPECT_EQ(notHTTP.requestsFor(prefix + "RequestAds"), 1);
}

// The client appends the base path to the address without collapsing slashes. With a trailing
// slash the server therefore sees a path that starts with two slashes, and it answers with a
// non-200 status.
TEST_F(TolvarClientTest, AddressWithATrailingSlashIsUsedVerbatim) {
  const auto client = clientFor(server.address() + "/");
  const auto outcome = callAndWait(*client, &TolvarClient::callRequestAds, sampleBatch());
  ASSERT_TRUE(outcome);
  ASSERT_EQ(server.calls().size(), 1u);
  EXPECT_EQ(server.calls()[0].path, "//twirp/tolvar.Tolvar/RequestAds");
  ASSERT_TRUE(std::holds_alternative<Tolvar_Error>(outcome->result));
  EXPECT_EQ(std::get<Tolvar_Error>(outcome->result).twirpError().reason(), TwirpReason::responseNon200StatusCode);
}

// The header fields the client sets, in the order the server received them.
fake::HeaderList clientHeaders(const fake::ReceivedCall& call) {
  // Host and Content-Length are left out because they vary with the port and the body length. This
  // lets the remaining fields be compared exactly and in order.
  fake::HeaderList ours;
  for (const auto& field : call.headers) {
    if (field.first != "Host" && field.first != "Content-Length") ours.push_back(field);
  }
  return ours;
}

TEST_F(TolvarClientTest, RequestCarriesTheHeadersInOrderAndTheScrambledMessage) {
  // A stored key makes QV-API-Key carry it.
  keys.storeUnlessSet("k-123");
  // The bundle's identifier is what fills QV-App-ID.
  ScopedMainBundle host("<key>CFBundleIdentifier</key><string>com.example.game</string>");
  const auto client = clientFor(server.address());
  const Tolvar_AdUnitBatch batch = sampleBatch();
  ASSERT_TRUE(callAndWait(*client, &TolvarClient::callRequestAds, batch));

  ASSERT_EQ(server.calls().size(), 1u);
  const fake::ReceivedCall call = server.calls()[0];
  EXPECT_EQ(call.path, "/twirp/tolvar.Tolvar/RequestAds");
  // HeaderList equality is ordered, so the order in which the client sets headers is part of this
  // check.
  EXPECT_EQ(clientHeaders(call), (fake::HeaderList{{"Accept", "application/protobuf"},
                                                   {"Content-Type", "application/protobuf"},
                                                   {"QV-Content-Encoding", "1"},
                                                   {"QV-SDK-Version", "1.0.0"},
                                                   {"QV-API-Key", "k-123"},
                                                   {"QV-App-ID", "com.example.game"}}));
  // Scrambling is its own inverse (see TransportScrambleTest), so one application to the wire body
  // gives the plain message bytes.
  const std::string plain = transportScramble(call.body);
  EXPECT_NE(call.body, plain);
  // The server-side decode through the SDK's own message code must also give back the exact batch.
  ASSERT_NE(call.as<Tolvar_AdUnitBatch>(), nullptr);
  EXPECT_EQ(*call.as<Tolvar_AdUnitBatch>(), batch);

  // This second decode uses stock libprotobuf, so the same encoding error in both SDK sides cannot
  // pass unseen.
  tolvar::AdUnitBatch stock;
  ASSERT_TRUE(stock.ParseFromString(plain));
  EXPECT_EQ(stock.id(), batch.id());
  EXPECT_EQ(stock.at(), 1'700'000'000'123);
  EXPECT_EQ(stock.ad_unit_external_ids(0), "unit-1");
  EXPECT_EQ(stock.ad_slot_sizes(0).width(), 390);
  EXPECT_EQ(stock.ad_slot_sizes(0).height(), 844);
  EXPECT_EQ(stock.sdk_parameters().api_key(), "k-123");
  EXPECT_EQ(stock.sdk_parameters().device().hardware_version(), "x86_64");
  EXPECT_EQ(stock.sdk_parameters().device().supported_device_dimensions(0), rtb::L320x480);
  EXPECT_TRUE(stock.sdk_parameters().user().has_consent_v2());
  EXPECT_FALSE(stock.sdk_parameters().user().consent_v2().value());
  // Every field was known to the stock decoder: dropping the fields it did not
  // know (at every level) leaves the bytes whole.
  stock.DiscardUnknownFields();
  // Equality also requires that the client wrote exactly the bytes the stock encoder writes for
  // these values, field order included.
  EXPECT_EQ(stock.SerializeAsString(), plain);
}

// Nothing is stored in the key store, so QV-API-Key is still sent, with an empty value. The bundle
// has no CFBundleIdentifier, so QV-App-ID is dropped. That leaves five of the six fields, with the
// key last at index 4.
TEST_F(TolvarClientTest, EmptyKeyIsSentAndAMissingAppIdentifierIsLeftOut) {
  ScopedMainBundle host("<key>CFBundleName</key><string>Game</string>");
  const auto client = clientFor(server.address());
  ASSERT_TRUE(callAndWait(*client, &TolvarClient::callRequestAds, sampleBatch()));
  ASSERT_EQ(server.calls().size(), 1u);
  const fake::HeaderList headers = clientHeaders(server.calls()[0]);
  ASSERT_EQ(headers.size(), 5u);
  EXPECT_EQ(headers[4], (std::pair<std::string, std::string>{"QV-API-Key", ""}));
}

// ReportError gets the fake server's default answer, which must decode to Empty. ReportMetric gets
// a queued 500 whose body is quoted in the message under its own method name.
TEST_F(TolvarClientTest, ReportCallsDecodeEmptyAnswersAndNameTheirMethod) {
  Tolvar_ReportErrorRequest errors;
  errors.setAdUnitExternalID("unit-1");
  Tolvar_Error& error = errors.mutableErrors().emplace_back();
  error.mutableSdkError().setReason(Tolvar_SDKError::Reason::adExpired);
  error.mutableSdkError().setMessage("ad was not displayed before it expired");
  Tolvar_MetricBatch metrics;
  Tolvar_SDKMetric& metric = metrics.mutableMetrics().emplace_back();
  metric.setType(Tolvar_SDKMetricType::adRequestToResponseDurationMs);
  metric.setValueInt64(250);
  // Queued under ReportMetric only, so the ReportError call before it is not affected.
  server.enqueueAnswer("ReportMetric", FakeAnswer::status(500, "boom"));
  const auto client = clientFor(server.address());

  const auto reported = callAndWait(*client, &TolvarClient::callReportError, errors);
  ASSERT_TRUE(reported);
  EXPECT_TRUE(std::holds_alternative<Empty>(reported->result));
  const auto failed = callAndWait(*client, &TolvarClient::callReportMetric, metrics);
  ASSERT_TRUE(failed);
  ASSERT_TRUE(std::holds_alternative<Tolvar_Error>(failed->result));
  const Tolvar_TwirpError& twirp = std::get<Tolvar_Error>(failed->result).twirpError();
  EXPECT_EQ(twirp.method(), "ReportMetric");
  EXPECT_EQ(twirp.message(), "Received 500 HTTP response: boom");

  ASSERT_EQ(server.calls().size(), 2u);
  EXPECT_EQ(server.calls()[0].path, "/twirp/tolvar.Tolvar/ReportError");
  tolvar::ReportErrorRequest stockErrors;
  // The wire bodies are decoded with stock libprotobuf as well, and the SDK's enum values are
  // checked against the stock enum names.
  ASSERT_TRUE(stockErrors.ParseFromString(transportScramble(server.calls()[0].body)));
  EXPECT_EQ(stockErrors.errors(0).sdk_error().reason(), tolvar::SDKError::AD_EXPIRED);
  EXPECT_EQ(stockErrors.errors(0).sdk_error().message(), "ad was not displayed before it expired");
  tolvar::MetricBatch stockMetrics;
  ASSERT_TRUE(stockMetrics.ParseFromString(transportScramble(server.calls()[1].body)));
  EXPECT_EQ(stockMetrics.metrics(0).type(), tolvar::AD_REQUEST_TO_RESPONSE_DURATION_MS);
  EXPECT_EQ(stockMetrics.metrics(0).value_int64(), 250);
}

// A transport that answers every request with a fixed outcome, from a thread
// of its own.
class FixedTransport final : public HTTPTransport {
 public:
  // Every request gets a copy of the same outcome.
  explicit FixedTransport(HTTPResult outcome) : outcome_(std::move(outcome)) {}
  void perform(HTTPRequest, HTTPTransferLimits, HTTPCompletion completion) override {
    // Posting to the transport's own SerialQueue means the completion never runs on the caller's
    // thread. The lambda captures this, so the client's shared_ptr keeps the transport alive while
    // work is queued.
    queue_.post([this, completion = std::move(completion)] { completion(outcome_); });
  }

 private:
  HTTPResult outcome_;
  SerialQueue queue_{"test.transport"};
};

TEST_F(TolvarClientTest, AnswersWithoutAnHTTPResponseOrWithoutABody) {
  const HTTPResponse ok{*URL::parse(server.url("/twirp/tolvar.Tolvar/ReportError")), 200, {}};
  struct Case {
    HTTPResult outcome;
    std::string message;
  };
  // HTTPResult is given as body, response, transport error. With nothing at all, the client
  // reports a missing HTTP response. With a 200 response but an absent body, it reports an empty
  // data parameter, which differs from the present but empty body that succeeded over curl.
  const std::vector<Case> cases = {
      {HTTPResult{std::nullopt, std::nullopt, std::nullopt}, "URLResponse is not an HTTPURLResponse"},
      {HTTPResult{std::nullopt, ok, std::nullopt}, "data parameter is empty"},
  };
  for (const Case& c : cases) {
    TolvarClient client(TolvarClient::Configuration{server.address(), &keys, std::make_shared<FixedTransport>(c.outcome),
                                                    nullptr});
    const auto outcome = callAndWait(client, &TolvarClient::callReportError, Tolvar_ReportErrorRequest());
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(std::holds_alternative<Tolvar_Error>(outcome->result)) << c.message;
    const Tolvar_TwirpError& error = std::get<Tolvar_Error>(outcome->result).twirpError();
    EXPECT_EQ(error.method(), "ReportError");
    EXPECT_EQ(error.reason(), TwirpReason::unknownReason);
    EXPECT_EQ(error.message(), c.message);
  }
}

TEST_F(TolvarClientTest, QuotedBodiesAreCutToTheirFirstKibibyteAtACharacterBoundary) {
  const HTTPResponse ok{*URL::parse(server.url("/twirp/tolvar.Tolvar/RequestAds")), 200, {}};
  const HTTPResponse failed{ok.url, 500, {}};
  // 2000 bytes, so the quote is cut to the first 1024.
  const std::string ascii(2000, 'a');
  // A two-byte character across the cut: it goes whole.
  const std::string straddling = std::string(1023, 'a') + "\xC3\xA9" + std::string(1000, 'b');
  // Exactly at the limit, the body is quoted with nothing cut.
  const std::string exactly(1024, 'a');
  // Precondition for the last case: the unscrambled body must fail to decode, so that the 200
  // takes the deserialization-failed path and quotes its body.
  ASSERT_FALSE(Tolvar_AdResponseBatch::fromBytes(transportScramble(straddling))) << "the body must not decode";
  struct Case {
    std::string name;
    HTTPResponse response;
    std::string body;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"500, long", failed, ascii, "Received 500 HTTP response: " + std::string(1024, 'a')},
      {"500, a character across the cut", failed, straddling, "Received 500 HTTP response: " + std::string(1023, 'a')},
      {"500, exactly the limit", failed, exactly, "Received 500 HTTP response: " + exactly},
      {"200 that does not decode", ok, straddling, "method: RequestAds data: " + std::string(1023, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The body as bytes, the chosen response, and no transport error.
    const HTTPResult outcome{std::vector<std::uint8_t>(c.body.begin(), c.body.end()), c.response, std::nullopt};
    TolvarClient client(
        TolvarClient::Configuration{server.address(), &keys, std::make_shared<FixedTransport>(outcome), nullptr});
    const auto result = callAndWait(client, &TolvarClient::callRequestAds, sampleBatch());
    ASSERT_TRUE(result);
    ASSERT_TRUE(std::holds_alternative<Tolvar_Error>(result->result));
    EXPECT_EQ(std::get<Tolvar_Error>(result->result).twirpError().message(), c.message);
  }
}

// A transport that keeps what it is asked for and answers nothing.
class KeepingTransport final : public HTTPTransport {
 public:
  // Keeps the request and its limits and drops the completion, so the call never ends. The lock
  // guards against the test reading the list while perform adds to it.
  void perform(HTTPRequest request, HTTPTransferLimits limits, HTTPCompletion) override {
    std::lock_guard lock(mutex_);
    requests.emplace_back(std::move(request), limits);
  }
  std::mutex mutex_;
  std::vector<std::pair<HTTPRequest, HTTPTransferLimits>> requests;
};

TEST_F(TolvarClientTest, CallsAreBoundedInTimeAndSizeAndKeepToTheirServer) {
  auto transport = std::make_shared<KeepingTransport>();
  TolvarClient client(TolvarClient::Configuration{server.address(), &keys, transport, nullptr});
  // The test reads the list right after this call returns, so the request must already have been
  // handed to the transport.
  client.callReportMetric(Tolvar_MetricBatch(), [](RemoteResult<Empty>) {});
  std::lock_guard lock(transport->mutex_);
  ASSERT_EQ(transport->requests.size(), 1u);
  const auto& [request, limits] = transport->requests[0];
  // A 30 s idle limit, with the total time and answer size taken from the shared ad-server
  // constants. Redirects may only stay on the same origin, so a call keeps to its server.
  EXPECT_EQ(limits.idleTimeout, Duration(std::chrono::seconds(30)));
  EXPECT_EQ(limits.totalTimeout, kAdServerCallTimeLimit);
  EXPECT_EQ(limits.maximumResponseBytes, kAdServerAnswerByteLimit);
  EXPECT_EQ(request.redirects, RedirectScope::sameOrigin);
}

// Loads and reports to one server that holds every transfer until the test
// ends it: reports that hang, however many, hold only their own places;
// loads start at once beside them, with every place they had, and complete
// as soon as the server answers them.
TEST(TolvarClientPlacesTest, ReportsThatHangHoldNoPlaceOfTheLoads) {
  // The test's premise: if reports had as many places as loads, this test could not tell their
  // pools apart.
  static_assert(kAdServerReportTransferLimit < kHostTransferLimit, "reports have fewer places than loads");
  // HoldingTransport keeps every transfer open until the test completes it, and it runs the
  // completion inside complete.
  const auto transport = std::make_shared<testing::HoldingTransport>();
  APIKeyStore keys;
  TolvarClient client(TolvarClient::Configuration{"http://ads.test", &keys, transport, nullptr});
  const std::string base = "http://ads.test" + std::string(TolvarClient::kBasePath);
  const std::string load = base + "RequestAds", errors = base + "ReportError", metrics = base + "ReportMetric";
  // Reports are counted across both report methods because they share one limit.
  const auto reportsInFlight = [&] { return transport->inFlight(errors) + transport->inFlight(metrics); };

  // Twenty units report errors and metrics; the server answers none of it.
  int reportsAnswered = 0;
  // 40 report calls, of which only the report limit may be in flight at once.
  for (int unit = 0; unit < 20; ++unit) {
    client.callReportError(Tolvar_ReportErrorRequest(), [&](RemoteResult<Empty>) { ++reportsAnswered; });
    client.callReportMetric(Tolvar_MetricBatch(), [&](RemoteResult<Empty>) { ++reportsAnswered; });
  }
  EXPECT_EQ(reportsInFlight(), kAdServerReportTransferLimit);

  int loadsAnswered = 0;
  // One load more than the host limit, so exactly one load has to wait.
  for (std::size_t i = 0; i < kHostTransferLimit + 1; ++i) {
    client.callRequestAds(Tolvar_AdUnitBatch(), [&](RemoteResult<Tolvar_AdResponseBatch> result) {
      EXPECT_TRUE(std::holds_alternative<Tolvar_AdResponseBatch>(result));
      ++loadsAnswered;
    });
  }
  EXPECT_EQ(transport->inFlight(load), kHostTransferLimit);
  // Ends one held load. Its completion runs inside this call, so the count is 1 at once, with no
  // event loop run.
  transport->complete(load);
  EXPECT_EQ(loadsAnswered, 1);
  EXPECT_EQ(transport->inFlight(load), kHostTransferLimit) << "the load that waited starts in the freed place";

  // The reports go on in turn, never more of them at once.
  while (reportsInFlight() > 0) {
    EXPECT_LE(reportsInFlight(), kAdServerReportTransferLimit);
    transport->complete(transport->inFlight(errors) > 0 ? errors : metrics);
  }
  EXPECT_EQ(reportsAnswered, 40);
  // Ends the loads that are still held, including the one that started late; each completes with a
  // success.
  transport->completeAll();
  EXPECT_EQ(loadsAnswered, static_cast<int>(kHostTransferLimit) + 1);
}

}  // namespace
}  // namespace QuorvelAds
