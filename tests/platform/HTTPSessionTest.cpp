// HTTP over loopback: the session and the curl transport against a small
// libmicrohttpd server. Waits are real but bounded (the network is real).
#include "QuorvelAds/platform/http/HTTPSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "QuorvelAds/platform/SerialQueue.h"
#include "QuorvelAds/platform/http/CurlTransport.h"
#include "QuorvelAds/platform/http/HTTPError.h"
#include "QuorvelAds/platform/http/RedirectPolicy.h"
#include "platform/support/HTTPTestSupport.h"
#include "platform/support/LoopbackServer.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using testing::CannedResponse;
using testing::kRealWaitLimit;
using testing::LoopbackServer;
using testing::requestFor;

// Text as bytes, for comparing with response bodies.
std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// The error code as an int, or 0 when the result carries no error, so that success and each
// failure compare with one EXPECT_EQ.
int errorCode(const HTTPResult& result) { return result.error ? static_cast<int>(result.error->code) : 0; }
int codeOf(HTTPErrorCode code) { return static_cast<int>(code); }

// Each test gets a fresh curl transport, callback queue, session with the default configuration,
// and loopback server. transport and queue are declared before session because members are built
// in declaration order and the session is made from them.
class HTTPSessionTest : public ::testing::Test {
 protected:
  // Sends `request` and waits for its completion, which must run on the
  // session's queue.
  HTTPResult send(HTTPSession& through, HTTPRequest request) {
    // Blocks the test thread on a future until the completion runs; after kRealWaitLimit the test
    // fails and an empty result is returned.
    std::promise<HTTPResult> done;
    std::future<HTTPResult> result = done.get_future();
    through.dataTask(std::move(request), [&done, &through](HTTPResult outcome) {
      // The fixture's callback queue is a SerialQueue, so the cast holds and checks that the
      // completion runs on it by default.
      EXPECT_TRUE(static_cast<SerialQueue&>(through.callbackQueue()).isCurrent());
      done.set_value(std::move(outcome));
    });
    if (result.wait_for(kRealWaitLimit) != std::future_status::ready) {
      ADD_FAILURE() << "no completion within the limit";
      return {};
    }
    return result.get();
  }
  HTTPResult send(HTTPRequest request) { return send(session, std::move(request)); }

  std::shared_ptr<CurlTransport> transport = std::make_shared<CurlTransport>();
  std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>("test.session");
  HTTPSession session{{}, transport, queue};
  LoopbackServer server;
};

TEST_F(HTTPSessionTest, PostSendsHeaderFieldsInOrderAndABinaryBody) {
  const std::vector<std::uint8_t> body = {0x00, 0x01, 0x00, 0xFF, 0x00, 0x00};
  // setValue takes the value first and the field name second; the fields are sent in the order
  // set, including one with an empty value.
  HTTPRequest request = requestFor(server.url("/twirp/tolvar.Tolvar/RequestAds"));
  request.method = "POST";
  request.body = body;
  request.setValue("application/protobuf", "Accept");
  request.setValue("application/protobuf", "Content-Type");
  request.setValue("1", "QV-Content-Encoding");
  request.setValue("1.0.0", "QV-SDK-Version");
  request.setValue("", "QV-API-Key");
  request.setValue("com.example.game", "QV-App-ID");

  const HTTPResult result = send(std::move(request));
  ASSERT_FALSE(result.error) << result.error->localizedDescription;

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, body);
  testing::HeaderList ours;
  // Host and Content-Length are added by the transport, so they are left out of the order check; a
  // length of 6 shows the zero bytes of the body were all sent.
  for (const auto& field : requests[0].headers) {
    if (field.first == "Host") continue;
    if (field.first == "Content-Length") {
      EXPECT_EQ(field.second, "6");
      continue;
    }
    ours.push_back(field);
  }
  EXPECT_EQ(ours, (testing::HeaderList{{"Accept", "application/protobuf"},
                                       {"Content-Type", "application/protobuf"},
                                       {"QV-Content-Encoding", "1"},
                                       {"QV-SDK-Version", "1.0.0"},
                                       {"QV-API-Key", ""},
                                       {"QV-App-ID", "com.example.game"}}));
}

TEST_F(HTTPSessionTest, EveryStatusCodeReachesTheCompletionWithBodyAndHeaders) {
  struct Case {
    int status;
    std::string body;
  };
  // Non-2xx statuses are not errors: each arrives with its response and body, and 204 and 404
  // carry a present but empty body.
  for (const Case& c : {Case{200, "ok"}, Case{204, ""}, Case{403, "denied"}, Case{404, ""}, Case{500, "boom"}}) {
    const std::string path = "/status/" + std::to_string(c.status);
    server.respond(path, CannedResponse{c.status, c.body, {{"X-Answer", "yes"}}});
    const HTTPResult result = send(requestFor(server.url(path)));
    SCOPED_TRACE(c.status);
    ASSERT_FALSE(result.error);
    ASSERT_TRUE(result.response);
    EXPECT_EQ(result.response->statusCode, c.status);
    // Asked in lower case while the server sent "X-Answer", so header lookup ignores case.
    EXPECT_EQ(result.response->valueForHeaderField("x-answer"), "yes");
    EXPECT_EQ(result.body, bytesOf(c.body));
  }
}

TEST_F(HTTPSessionTest, RefusedConnectionIsATransportError) {
  const std::string url = server.url("/");
  // The URL is taken while the port is known, then the server stops, so the connection is refused.
  server.stop();
  const HTTPResult result = send(requestFor(url));
  EXPECT_EQ(errorCode(result), codeOf(HTTPErrorCode::cannotConnectToHost));
  EXPECT_FALSE(result.body);
  EXPECT_FALSE(result.response);
  ASSERT_TRUE(result.error && result.error->underlyingError);
  EXPECT_FALSE(result.error->underlyingError->localizedDescription.empty());
}

TEST_F(HTTPSessionTest, RequestsThatAreNotPlainHTTPAreRefusedWithoutAConnection) {
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string url;
    HTTPErrorCode code;
  };
  // A URL without a host is badURL; other schemes and a relative path are unsupportedURL. All are
  // refused before any connection.
  for (const Case& c : {Case{"ftp://127.0.0.1:" + port + "/", HTTPErrorCode::unsupportedURL},
                        Case{"file:///etc/passwd", HTTPErrorCode::unsupportedURL},
                        Case{"telnet://127.0.0.1:" + port, HTTPErrorCode::unsupportedURL},
                        Case{"http:///no-host", HTTPErrorCode::badURL},
                        Case{"/relative/path", HTTPErrorCode::unsupportedURL}}) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(errorCode(send(requestFor(c.url))), codeOf(c.code));
  }
  // Header fields that would split or smuggle a header line.
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"QV-API-Key", "key\r\nX-Injected: 1"}, {"Bad Name", "x"}, {"", "x"}, {"X", std::string("a\0b", 3)}}) {
    HTTPRequest request = requestFor(server.url("/"));
    request.headerFields.emplace_back(name, value);
    EXPECT_EQ(errorCode(send(std::move(request))), codeOf(HTTPErrorCode::invalidHeaderField)) << name;
  }
  // None of the nine refused requests opened a connection to the server.
  EXPECT_EQ(server.connectionCount(), 0);
}

TEST_F(HTTPSessionTest, TransportItselfRefusesOtherSchemes) {
  std::promise<HTTPResult> done;
  HTTPRequest request = requestFor("ftp://127.0.0.1:" + std::to_string(server.port()) + "/");
  // Calls the transport without a session, so the scheme check in the transport itself is what
  // refuses ftp.
  transport->perform(std::move(request), {1s, 1s}, [&](HTTPResult result) { done.set_value(std::move(result)); });
  auto future = done.get_future();
  ASSERT_EQ(future.wait_for(kRealWaitLimit), std::future_status::ready);
  EXPECT_EQ(errorCode(future.get()), codeOf(HTTPErrorCode::unsupportedURL));
  EXPECT_EQ(server.connectionCount(), 0);
}

// A session that delivers on the transport's thread: an answer completes on
// the transport's worker, where the transfer ended, without a hop; a refused
// request still completes on the callback queue. Neither on the caller's thread.
TEST_F(HTTPSessionTest, TransportThreadDeliveryCompletesWhereTheTransferEnded) {
  // A first transfer records the thread its completion runs on; the test expects later completions
  // of sent requests on that same thread.
  std::promise<std::thread::id> worker;
  transport->perform(requestFor(server.url("/")), {1s, 1s},
                     [&worker](HTTPResult) { worker.set_value(std::this_thread::get_id()); });
  std::future<std::thread::id> workerThread = worker.get_future();
  ASSERT_EQ(workerThread.wait_for(kRealWaitLimit), std::future_status::ready);
  const std::thread::id workerID = workerThread.get();

  // With transportThread delivery, a request that was sent completes on the transport's thread,
  // while one refused before sending completes on the callback queue.
  HTTPSession direct({}, transport, queue, HTTPSession::Delivery::transportThread);
  for (const auto& [url, sent] : {std::pair{server.url("/"), true}, std::pair{std::string("ftp://127.0.0.1/"), false}}) {
    SCOPED_TRACE(url);
    std::promise<std::pair<std::thread::id, bool>> done;
    direct.dataTask(requestFor(url), [&done, this](HTTPResult) {
      done.set_value({std::this_thread::get_id(), queue->isCurrent()});
    });
    std::future<std::pair<std::thread::id, bool>> where = done.get_future();
    ASSERT_EQ(where.wait_for(kRealWaitLimit), std::future_status::ready);
    const auto [thread, onQueue] = where.get();
    EXPECT_NE(thread, std::this_thread::get_id());
    if (sent) {
      EXPECT_EQ(thread, workerID);
    } else {
      EXPECT_TRUE(onQueue);
    }
  }
}

TEST_F(HTTPSessionTest, RedirectsAreFollowedWithinBounds) {
  auto redirect = [&](int status, const std::string& to) {
    return CannedResponse{status, "", {{"Location", to}}};
  };
  server.respond("/moved", redirect(302, "/target"));
  server.respond("/target", CannedResponse{200, "arrived"});
  server.respond("/see-other", redirect(303, "/target"));
  server.respond("/temporary", redirect(307, "/target"));
  server.respond("/to-ftp", redirect(302, "ftp://127.0.0.1/file"));
  // Chains of redirects: "/short0" takes the maximum number of hops,
  // "/long0" one more.
  auto chain = [&](const std::string& prefix, int hops) {
    for (int i = 0; i < hops; ++i) {
      server.respond(prefix + std::to_string(i), redirect(301, prefix + std::to_string(i + 1)));
    }
    server.respond(prefix + std::to_string(hops), CannedResponse{200, "end"});
  };
  chain("/short", kMaximumRedirects);
  chain("/long", kMaximumRedirects + 1);

  HTTPResult moved = send(requestFor(server.url("/moved")));
  ASSERT_TRUE(moved.response);
  EXPECT_EQ(moved.body, bytesOf("arrived"));
  // The response's URL is the one finally reached, not the one requested.
  EXPECT_EQ(moved.response->url.path(), "/target");

  // 303 turns a POST into a GET without body; 307 keeps both.
  struct MethodCase {
    std::string path;
    std::string followedMethod;
    std::string followedBody;
  };
  for (const MethodCase& c : {MethodCase{"/see-other", "GET", ""}, MethodCase{"/temporary", "POST", "payload"}}) {
    HTTPRequest post = requestFor(server.url(c.path));
    post.method = "POST";
    post.body = bytesOf("payload");
    EXPECT_EQ(send(std::move(post)).body, bytesOf("arrived"));
    const testing::RecordedRequest followed = server.requests().back();
    EXPECT_EQ(followed.method, c.followedMethod) << c.path;
    EXPECT_EQ(followed.body, bytesOf(c.followedBody)) << c.path;
  }

  // Exactly the maximum is fine; one more fails without being followed.
  EXPECT_EQ(send(requestFor(server.url("/short0"))).body, bytesOf("end"));
  const std::size_t before = server.requests().size();
  EXPECT_EQ(errorCode(send(requestFor(server.url("/long0")))), codeOf(HTTPErrorCode::tooManyRedirects));
  // The first request plus M followed hops makes M + 1 requests; the last redirect is refused, so
  // "/long(M+1)" is never requested.
  EXPECT_EQ(server.requests().size(), before + kMaximumRedirects + 1);

  // A redirect to ftp fails as unsupportedURL, like a first request to ftp.
  EXPECT_EQ(errorCode(send(requestFor(server.url("/to-ftp")))), codeOf(HTTPErrorCode::unsupportedURL));
}

TEST(RedirectPolicyTest, OnlyHTTPAndHTTPSAndNeverDowngraded) {
  struct Case {
    std::string from;
    std::string to;
    int followed;
    RedirectDecision decision;
    RedirectScope scope = RedirectScope::anyOrigin;
  };
  // Followed counts below kMaximumRedirects allow one more hop; at the maximum the next is
  // refused. An upper-case "HTTP" still counts as a downgrade from https.
  const std::vector<Case> cases = {
      {"http://a.example/", "http://b.example/x", 0, RedirectDecision::follow},
      {"http://a.example/", "https://b.example/x", 0, RedirectDecision::follow},
      {"https://a.example/", "https://b.example/x", 0, RedirectDecision::follow},
      {"https://a.example/", "http://b.example/x", 0, RedirectDecision::insecureDowngrade},
      {"https://a.example/", "HTTP://b.example/x", 0, RedirectDecision::insecureDowngrade},
      {"http://a.example/", "ftp://b.example/x", 0, RedirectDecision::unsupportedScheme},
      {"http://a.example/", "javascript:alert(1)", 0, RedirectDecision::invalidTarget},
      {"http://a.example/", "http://b.example/x", kMaximumRedirects - 1, RedirectDecision::follow},
      {"http://a.example/", "http://b.example/x", kMaximumRedirects, RedirectDecision::tooMany},
      // Within the origin: scheme, host (any case) and port (the scheme's own when absent).
      {"http://a.example/", "http://A.EXAMPLE:80/x", 0, RedirectDecision::follow, RedirectScope::sameOrigin},
      {"https://a.example:443/", "https://a.example/x", 0, RedirectDecision::follow, RedirectScope::sameOrigin},
      {"http://a.example/", "http://b.example/x", 0, RedirectDecision::otherOrigin, RedirectScope::sameOrigin},
      {"http://a.example/", "http://a.example:8080/x", 0, RedirectDecision::otherOrigin, RedirectScope::sameOrigin},
      {"http://a.example/", "https://a.example/x", 0, RedirectDecision::otherOrigin, RedirectScope::sameOrigin},
      {"http://a.example/", "http://a.example.evil/x", 0, RedirectDecision::otherOrigin, RedirectScope::sameOrigin},
  };
  for (const Case& c : cases) {
    // The source URL must parse, since it is dereferenced; the target may be nullopt, which is
    // checked below and is an invalid target.
    EXPECT_EQ(decideRedirect(*URL::parse(c.from), URL::parse(c.to), c.followed, c.scope), c.decision)
        << c.from << " -> " << c.to;
  }
  EXPECT_EQ(decideRedirect(*URL::parse("http://a.example/"), std::nullopt, 0), RedirectDecision::invalidTarget);
}

TEST_F(HTTPSessionTest, SilentServerTimesOutAtTheShorterLimit) {
  server.respond("/silent", CannedResponse::hanging());
  struct Case {
    std::string name;
    HTTPSessionConfiguration configuration;
    Duration requestTimeout;
  };
  // Each case sets one short limit against a 60 s one, request or session, and expects the short
  // one to end the wait, well within 5 s.
  const std::vector<Case> cases = {
      {"request time-out", {}, 200ms},
      {"session request time-out", {.timeoutIntervalForRequest = 200ms}, 60s},
      {"session resource time-out", {.timeoutIntervalForResource = 300ms}, 60s},
  };
  for (const Case& c : cases) {
    HTTPSession limited(c.configuration, transport, queue);
    HTTPRequest request = requestFor(server.url("/silent"));
    request.timeoutInterval = c.requestTimeout;
    const auto started = std::chrono::steady_clock::now();
    const HTTPResult result = send(limited, std::move(request));
    EXPECT_EQ(errorCode(result), codeOf(HTTPErrorCode::timedOut)) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << c.name;
    EXPECT_FALSE(result.response) << c.name;
  }
}

// A response past its byte limit fails there. One within it arrives in a
// buffer that never grew past the limit, even when it came in many reads,
// so that the limit bounds what a body holds in memory, not only its bytes.
TEST_F(HTTPSessionTest, ResponsesPastTheByteLimitFailThere) {
  constexpr std::size_t kLimit = 1000;
  // Many reads of curl's, the last past a doubling of what came before.
  constexpr std::size_t kManyReads = 66'000;
  server.respond("/at-the-limit", CannedResponse{200, std::string(kLimit, 'a')});
  server.respond("/at-the-limit-in-many-reads", CannedResponse{200, std::string(kManyReads, 'a')});
  server.respond("/announced-past-it", CannedResponse{200, std::string(kLimit + 1, 'a')});
  server.respond("/endless", CannedResponse::endless());
  server.respond("/long-header", CannedResponse{204, "", {{"X-Padding", std::string(kLimit, 'p')}}});
  struct Case {
    std::string path;
    std::optional<HTTPErrorCode> error;
    std::size_t limit = kLimit;
  };
  // A body exactly at the limit succeeds, one byte past fails, an endless body fails, and a long
  // header counts toward the limit too.
  for (const Case& c : {Case{"/at-the-limit", std::nullopt},
                        Case{"/at-the-limit-in-many-reads", std::nullopt, kManyReads},
                        Case{"/announced-past-it", HTTPErrorCode::responseTooLarge},
                        Case{"/endless", HTTPErrorCode::responseTooLarge},
                        Case{"/long-header", HTTPErrorCode::responseTooLarge}}) {
    SCOPED_TRACE(c.path);
    HTTPRequest request = requestFor(server.url(c.path));
    // The many-reads case raises the limit to its own size, so the body reaches exactly the limit
    // through many reads.
    request.maximumResponseBytes = c.limit;
    const HTTPResult result = send(std::move(request));
    EXPECT_EQ(errorCode(result), c.error ? codeOf(*c.error) : 0);
    // A body is present only on success; a failed one delivers none, not a truncated one.
    EXPECT_EQ(result.body.has_value(), !c.error);
    if (result.body) {
      EXPECT_EQ(result.body->size(), c.limit);
      // Capacity, not only size, is capped, so the buffer never over-reserved while it grew.
      EXPECT_LE(result.body->capacity(), c.limit);
    }
  }
}

TEST_F(HTTPSessionTest, UntrustedCertificateFailsBeforeAnyRequest) {
  // Tests the TLS path only when libmicrohttpd was built with TLS.
  if (MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES) GTEST_SKIP() << "libmicrohttpd without TLS";
  LoopbackServer tlsServer(LoopbackServer::Scheme::https);
  const HTTPResult result = send(requestFor(tlsServer.url("/")));
  ASSERT_TRUE(result.error);
  // Either certificate error is accepted; the request must never reach the server's handler.
  EXPECT_TRUE(result.error->code == codeOf(HTTPErrorCode::serverCertificateUntrusted) ||
              result.error->code == codeOf(HTTPErrorCode::secureConnectionFailed))
      << result.error->localizedDescription;
  EXPECT_TRUE(tlsServer.requests().empty());
}

TEST_F(HTTPSessionTest, ConcurrentRequestsFromManyThreadsAllComplete) {
  server.respond("/ping", CannedResponse{200, "pong"});
  constexpr int kThreads = 4;
  constexpr int kRequestsPerThread = 10;
  std::atomic<int> completed{0};
  std::atomic<int> ok{0};
  std::promise<void> allDone;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    // Four threads issue ten requests each on the shared session at the same time.
    senders.emplace_back([&] {
      for (int i = 0; i < kRequestsPerThread; ++i) {
        session.dataTask(requestFor(server.url("/ping")), [&](HTTPResult result) {
          if (result.body == bytesOf("pong")) ++ok;
          // The counter reaches 40 exactly once, so the promise is set only once.
          if (++completed == kThreads * kRequestsPerThread) allDone.set_value();
        });
      }
    });
  }
  for (auto& sender : senders) sender.join();
  ASSERT_EQ(allDone.get_future().wait_for(kRealWaitLimit), std::future_status::ready);
  EXPECT_EQ(ok, kThreads * kRequestsPerThread);
}

TEST_F(HTTPSessionTest, DestroyingTheTransportCancelsTransfersInFlight) {
  server.respond("/silent", CannedResponse::hanging());
  auto ownTransport = std::make_shared<CurlTransport>();
  std::promise<HTTPResult> done;
  ownTransport->perform(requestFor(server.url("/silent")), {60s, 60s},
                        [&](HTTPResult result) { done.set_value(std::move(result)); });
  // Wait until the server holds the request, then drop the transport.
  ASSERT_TRUE(server.waitForRequests(1, kRealWaitLimit));
  ownTransport.reset();
  auto future = done.get_future();
  ASSERT_EQ(future.wait_for(kRealWaitLimit), std::future_status::ready);
  // The pending completion still runs, with cancelled, when the transport is destroyed.
  EXPECT_EQ(errorCode(future.get()), codeOf(HTTPErrorCode::cancelled));
}

// A request queued and the transport dropped before its worker took it
// still ends, as cancelled.
TEST_F(HTTPSessionTest, TransportDroppedRightAfterItWasMadeCancelsWhatWasQueued) {
  server.respond("/silent", CannedResponse::hanging());
  // Twenty rounds of making, posting and dropping right away, so that drops before the worker has
  // taken the request are reached.
  for (int i = 0; i < 20; ++i) {
    auto ownTransport = std::make_shared<CurlTransport>();
    std::promise<HTTPResult> done;
    ownTransport->perform(requestFor(server.url("/silent")), {60s, 60s},
                          [&](HTTPResult result) { done.set_value(std::move(result)); });
    ownTransport.reset();
    auto future = done.get_future();
    ASSERT_EQ(future.wait_for(kRealWaitLimit), std::future_status::ready);
    EXPECT_EQ(errorCode(future.get()), codeOf(HTTPErrorCode::cancelled));
  }
}

}  // namespace
}  // namespace QuorvelAds
