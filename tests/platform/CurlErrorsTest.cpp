// How the curl transport names what failed: curl's results as the
// transport's errors, and, over loopback, hosts whose answers are not
// HTTP/1.x, among them the bytes one sent past an answer's announced length,
// which the next request on that pooled connection would read, and a host
// that closes a kept connection having read a request, unanswered.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorvelAds/platform/http/CurlErrors.h"
#include "QuorvelAds/platform/http/CurlTransport.h"
#include "QuorvelAds/platform/http/HTTPError.h"
#include "platform/support/HTTPTestSupport.h"
#include "platform/support/ScriptedAnswerHost.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using testing::Ended;
using testing::performAndWait;
using testing::requestFor;
using testing::ScriptedAnswerHost;

TEST(CurlErrorsTest, CurlResultsAreNamedAsTheTransportsErrors) {
  struct Case {
    CURLcode code;
    bool requestSent;
    HTTPErrorCode named;
    std::string_view description;
  };
  for (const Case& c : {
           Case{CURLE_OUT_OF_MEMORY, false, HTTPErrorCode::unknown, kHTTPOutOfMemory},
           Case{CURLE_OUT_OF_MEMORY, true, HTTPErrorCode::unknown, kHTTPOutOfMemory},
           // The host's answer had no HTTP/1.x status line (HTTP/0.9).
           Case{CURLE_UNSUPPORTED_PROTOCOL, true, HTTPErrorCode::badServerResponse, kNotAnHTTP1Response},
           Case{CURLE_UNSUPPORTED_PROTOCOL, false, HTTPErrorCode::unsupportedURL,
                "The URL's scheme is not supported; only http and https are."},
           Case{CURLE_WEIRD_SERVER_REPLY, true, HTTPErrorCode::badServerResponse,
                "The server's response could not be read."},
           Case{CURLE_RECV_ERROR, true, HTTPErrorCode::networkConnectionLost, "The network connection was lost."},
       }) {
    SCOPED_TRACE(curl_easy_strerror(c.code));
    SCOPED_TRACE(c.requestSent);
    const PlatformError error = curlTransferError(c.code, "curl's message", c.requestSent);
    EXPECT_EQ(error.domain, kHTTPErrorDomain);
    EXPECT_EQ(error.code, static_cast<int>(c.named));
    EXPECT_EQ(error.localizedDescription, c.description);
    EXPECT_EQ(isOutOfMemory(error), c.code == CURLE_OUT_OF_MEMORY);
    ASSERT_TRUE(error.underlyingError);
    EXPECT_EQ(error.underlyingError->localizedDescription,
              c.code == CURLE_OUT_OF_MEMORY ? kHTTPOutOfMemory : "curl's message");
  }
  // A failed multi call ends the transfers in flight with `unknown` and this
  // detail: of memory, when that ran out.
  EXPECT_TRUE(
      isOutOfMemory(makeHTTPError(HTTPErrorCode::unknown, std::string(curlMultiFailureDetail(CURLM_OUT_OF_MEMORY)))));
  const std::string pollFailed(curlMultiFailureDetail(CURLM_UNRECOVERABLE_POLL));
  EXPECT_EQ(pollFailed, curl_multi_strerror(CURLM_UNRECOVERABLE_POLL));
  EXPECT_FALSE(isOutOfMemory(makeHTTPError(HTTPErrorCode::unknown, pollFailed)));
}

const HTTPTransferLimits kAnswerLimits{5s, 5s};

// An answer without a status line, as HTTP/0.9 sends, is named as no HTTP/1.x
// response.
TEST(CurlAnswersTest, AnAnswerThatIsNotHTTP1IsNamedAsSuch) {
  ScriptedAnswerHost host("<html>an answer without a status line</html>", true);
  CurlTransport transport;
  const std::optional<Ended> ended = performAndWait(transport, requestFor(host.url("/page")), kAnswerLimits);
  ASSERT_TRUE(ended);
  const HTTPResult& result = ended->result;
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->code, static_cast<int>(HTTPErrorCode::badServerResponse));
  EXPECT_EQ(result.error->localizedDescription, kNotAnHTTP1Response);
  EXPECT_FALSE(result.response);
}

// Bytes that a host sends past the length it announced, once the answer has
// been read, wait on the pooled connection; the next repeatable GET to that
// host (one whose answer is needed, as an image's) goes again on a new
// connection and gets its own answer, and the connections stay pooled for
// what follows.
TEST(CurlAnswersTest, BytesPastAnAnswersLengthDoNotBreakTheNextRepeatableGETToItsHost) {
  ScriptedAnswerHost host("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false);
  CurlTransport transport;
  const std::vector<std::uint8_t> ok{'o', 'k'};
  const auto get = [&](const char* path) {
    SCOPED_TRACE(path);
    HTTPRequest request = requestFor(host.url(path));
    request.repeatable = true;
    const std::optional<Ended> ended = performAndWait(transport, std::move(request), kAnswerLimits);
    ASSERT_TRUE(ended);
    ASSERT_FALSE(ended->result.error) << ended->result.error->localizedDescription;
    EXPECT_EQ(ended->result.body, ok);
  };
  get("/first");
  ASSERT_TRUE(host.sendOnFirstConnection("<p>the rest of a longer body</p>"));
  get("/second");
  get("/third");
  EXPECT_EQ(host.requestsFor("/second"), 2);
  // The first connection, and a new one in its place, kept for the third.
  EXPECT_EQ(host.connectionsAccepted(), 2);
}

// A host that reads a request on a kept connection and closes it without a
// byte of answer (as most hosts that close an idle connection do before the
// request arrives, unread): curl sends it once more, on a new connection,
// whatever its method, and hands its answer on once. A request on a new
// connection is never sent again: the same close fails it (so none reaches
// its host more than twice).
TEST(CurlAnswersTest, ARequestAKeptConnectionClosedUnansweredGoesOnceMoreOnANewConnection) {
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  const struct {
    const char* method;
    bool ping;
  } cases[] = {{"GET", true}, {"GET", false}, {"POST", false}, {"HEAD", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.method << (c.ping ? " ping" : ""));
    // Each connection's first request is answered, its second read and
    // closed unanswered.
    ScriptedAnswerHost host(std::vector<std::string>{ok, ""}, false);
    CurlTransport transport;
    const auto send = [&](const char* path) {
      HTTPRequest request = requestFor(host.url(path));
      request.method = c.method;
      request.ping = c.ping;
      return performAndWait(transport, std::move(request), kAnswerLimits);
    };
    ASSERT_TRUE(send("/first"));
    const std::optional<Ended> second = send("/second");
    ASSERT_TRUE(second);
    ASSERT_FALSE(second->result.error) << second->result.error->localizedDescription;
    EXPECT_EQ(second->result.response->statusCode, 200);
    ASSERT_TRUE(host.waitUntilAllRead());
    EXPECT_EQ(host.requestsFor("/second"), 2);
    EXPECT_EQ(host.connectionsAccepted(), 2);
    // Now on the second connection, its second request: sent again on a
    // third, answered there.
    const std::optional<Ended> third = send("/third");
    ASSERT_TRUE(third);
    EXPECT_FALSE(third->result.error);
    ASSERT_TRUE(host.waitUntilAllRead());
    EXPECT_EQ(host.requestsFor("/third"), 2);

    ScriptedAnswerHost closing("", false);
    HTTPRequest request = requestFor(closing.url("/closed"));
    request.method = c.method;
    request.ping = c.ping;
    const std::optional<Ended> closed = performAndWait(transport, std::move(request), kAnswerLimits);
    ASSERT_TRUE(closed);
    EXPECT_TRUE(closed->result.error);
    ASSERT_TRUE(closing.waitUntilAllRead());
    EXPECT_EQ(closing.requestsFor("/closed"), 1);
  }
}

}  // namespace
}  // namespace QuorvelAds
