// How the curl transport names what failed: curl's results as the
// transport's errors, and, over loopback, hosts whose answers are not
// HTTP/1.x, among them the bytes one sent past an answer's announced length,
// which the next request on that pooled connection would read.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuorvelAds/platform/http/CurlErrors.h"
#include "QuorvelAds/platform/http/CurlTransport.h"
#include "QuorvelAds/platform/http/HTTPError.h"
#include "platform/support/HTTPTestSupport.h"
#include "platform/support/LoopbackListener.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using testing::Ended;
using testing::LoopbackListener;
using testing::performAndWait;
using testing::requestFor;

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

// A host below HTTP: on every connection it accepts, it answers each request
// (its header, up to the blank line) with `answer`, and closes the
// connection after it when `closes`. A test may send more bytes on the first
// connection, as a host that sends past an answer's length does.
class ScriptedAnswerHost {
 public:
  ScriptedAnswerHost(std::string answer, bool closes) : listener_(4), answer_(std::move(answer)), closes_(closes) {
    EXPECT_TRUE(listener_.listening());
    server_ = std::thread([this] { serve(); });
  }
  ~ScriptedAnswerHost() {
    stopping_ = true;
    server_.join();
    for (const Connection& connection : connections_) {
      if (connection.socket >= 0) ::close(connection.socket);
    }
  }
  ScriptedAnswerHost(const ScriptedAnswerHost&) = delete;
  ScriptedAnswerHost& operator=(const ScriptedAnswerHost&) = delete;

  std::string url(std::string_view path) const { return listener_.url(path); }

  int connectionsAccepted() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(connections_.size());
  }

  // Whether `bytes` went out whole on the first connection, still open.
  bool sendOnFirstConnection(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    return !connections_.empty() && connections_[0].socket >= 0 && sendAll(connections_[0].socket, bytes);
  }

 private:
  struct Connection {
    int socket;
    std::string received;
  };

  static bool sendAll(int socket, std::string_view bytes) {
    return ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

  void serve() {
    while (!stopping_) {
      std::vector<pollfd> watched{{listener_.socket(), POLLIN, 0}};
      {
        std::lock_guard lock(mutex_);
        for (const Connection& connection : connections_) watched.push_back({connection.socket, POLLIN, 0});
      }
      if (::poll(watched.data(), watched.size(), 20) <= 0) continue;
      std::lock_guard lock(mutex_);
      for (std::size_t i = 1; i < watched.size(); ++i) {
        if (watched[i].revents != 0) readFrom(connections_[i - 1]);
      }
      if ((watched[0].revents & POLLIN) != 0) {
        const int accepted = ::accept4(listener_.socket(), nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted >= 0) connections_.push_back({accepted, {}});
      }
    }
  }

  // Reads what came and answers each whole request; a connection that ends
  // keeps its place, closed (-1).
  void readFrom(Connection& connection) {
    char buffer[4096];
    const ssize_t length = ::recv(connection.socket, buffer, sizeof buffer, 0);
    if (length > 0) connection.received.append(buffer, static_cast<std::size_t>(length));
    std::size_t end = 0;
    while (length > 0 && (end = connection.received.find("\r\n\r\n")) != std::string::npos) {
      connection.received.erase(0, end + 4);
      if (!sendAll(connection.socket, answer_) || closes_) break;
    }
    if (length <= 0 || closes_) {
      ::close(connection.socket);
      connection.socket = -1;
    }
  }

  const LoopbackListener listener_;
  const std::string answer_;
  const bool closes_;
  std::atomic<bool> stopping_ = false;
  mutable std::mutex mutex_;  // guards connections_
  std::vector<Connection> connections_;
  std::thread server_;
};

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
// been read, wait on the pooled connection; the next GET to that host still
// gets its own answer, and the connections stay pooled for what follows.
TEST(CurlAnswersTest, BytesPastAnAnswersLengthDoNotBreakTheNextRequestToItsHost) {
  ScriptedAnswerHost host("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false);
  CurlTransport transport;
  const std::vector<std::uint8_t> ok{'o', 'k'};
  const auto get = [&](const char* path) {
    SCOPED_TRACE(path);
    const std::optional<Ended> ended = performAndWait(transport, requestFor(host.url(path)), kAnswerLimits);
    ASSERT_TRUE(ended);
    ASSERT_FALSE(ended->result.error) << ended->result.error->localizedDescription;
    EXPECT_EQ(ended->result.body, ok);
  };
  get("/first");
  ASSERT_TRUE(host.sendOnFirstConnection("<p>the rest of a longer body</p>"));
  get("/second");
  get("/third");
  // The first connection, and a new one in its place, kept for the third.
  EXPECT_EQ(host.connectionsAccepted(), 2);
}

}  // namespace
}  // namespace QuorvelAds
