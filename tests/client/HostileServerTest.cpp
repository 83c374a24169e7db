// Hostile servers against the SDK's two kinds of transfer, the ad-server call
// (through TolvarClient) and the plain GET (through HTTPClient), over real
// loopback servers: a body without end, a body that drips, a body past the
// limit, and a redirect to a second server that records what it receives.
// The transfers keep their own byte limits; only the total-time limit is
// shortened (through the transport's limits), so that a drip ends in half a
// second instead of the real 30 or 15. A GET stops at its limits as a call
// does, but it is a ping whose host has answered: it is delivered with what
// came, not failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "QuorvelAds/core/HTTPClient.h"
#include "QuorvelAds/core/TolvarClient.h"
#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/http/CurlTransport.h"
#include "QuorvelAds/platform/http/HTTPError.h"
#include "client/ClientTestSupport.h"
#include "platform/support/LoopbackServer.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using testing::CannedResponse;
using testing::LoopbackServer;

constexpr auto kShortTotalTime = 500ms;
constexpr std::string_view kRequestAdsPath = "/twirp/tolvar.Tolvar/RequestAds";
// What the kernel may have taken from the server on top of what the client
// read (the socket buffers of both ends) before the client hung up.
constexpr std::uint64_t kSocketBufferSlack = 16 * kMebibyte;

// The curl transport with every transfer's total time cut short.
class ShortTotalTimeTransport final : public HTTPTransport {
 public:
  void perform(HTTPRequest request, HTTPTransferLimits limits, HTTPCompletion completion) override {
    limits.totalTimeout = std::min(limits.totalTimeout, Duration(kShortTotalTime));
    curl_.perform(std::move(request), limits, std::move(completion));
  }

 private:
  CurlTransport curl_;
};

enum class Caller { adServer, get };

// What a caller's completion saw.
struct Outcome {
  int completions = 0;
  std::optional<std::string> failure;  // the transport error's description
};

class HostileServerTest : public ::testing::Test {
 protected:
  // Sends one call of `caller` to the hostile server's `path`; waits for the
  // completion, then for a later transfer through the same transport to have
  // ended and completed on the session's queue: a second completion, which
  // could only come from the transport's worker before that, would have been
  // counted (the ad server's answers complete on that worker, GETs on that
  // queue).
  Outcome send(Caller caller, const std::string& path) {
    // Shared with the completion, which may come after a failed wait.
    auto outcome = std::make_shared<Outcome>();
    auto first = std::make_shared<std::promise<void>>();
    auto done = [outcome, first] {
      if (++outcome->completions == 1) first->set_value();
    };
    if (caller == Caller::adServer) {
      client.callRequestAds(Tolvar_AdUnitBatch(), [outcome, done](RemoteResult<Tolvar_AdResponseBatch> result) {
        if (const auto* error = std::get_if<Tolvar_Error>(&result)) {
          const Tolvar_TwirpError& twirp = error->twirpError();
          outcome->failure = twirp.reason() == Tolvar_TwirpError::Reason::requestFailed
                                 ? twirp.message()
                                 : "not a transport failure: " + twirp.message();
        }
        done();
      });
    } else {
      HTTPClient(session).get(*URL::parse(hostile.url(path)), [outcome, done](HTTPResult result) {
        if (result.error) outcome->failure = result.error->localizedDescription;
        done();
      });
    }
    if (first->get_future().wait_for(testing::kRealWaitLimit) != std::future_status::ready) {
      ADD_FAILURE() << "no completion within the limit";
      return *outcome;
    }
    auto drained = std::make_shared<std::promise<void>>();
    HTTPClient(session).get(*URL::parse(marker.url("/marker")), [drained](HTTPResult) { drained->set_value(); });
    drained->get_future().wait_for(testing::kRealWaitLimit);
    return *outcome;
  }

  // Waits until the hostile server has stopped sending every endless body.
  void waitForStreamsToEnd() {
    EXPECT_TRUE(hostile.waitForStreamsToEnd(testing::kRealWaitLimit)) << "the client did not hang up";
  }

  LoopbackServer hostile;
  LoopbackServer other;   // where a redirect leads
  LoopbackServer marker;  // answers the transfer that follows each call
  std::shared_ptr<ShortTotalTimeTransport> transport = std::make_shared<ShortTotalTimeTransport>();
  APIKeyStore keys;
  TolvarClient client{TolvarClient::Configuration{hostile.url(""), &keys, transport, nullptr}};
  std::shared_ptr<HTTPSession> session = std::make_shared<HTTPSession>(HTTPSession::shared()->configuration(), transport);
};

TEST_F(HostileServerTest, EveryTransferStopsAtItsLimitsAndTheKeyStaysWithItsServer) {
  keys.storeUnlessSet("k-secret-123");
  const std::string tooLarge = makeHTTPError(HTTPErrorCode::responseTooLarge).localizedDescription;
  const std::string timedOut = makeHTTPError(HTTPErrorCode::timedOut).localizedDescription;
  const std::string refusedRedirect = makeHTTPError(HTTPErrorCode::crossOriginRedirect).localizedDescription;
  struct Case {
    std::string name;
    Caller caller;
    CannedResponse answer;
    std::optional<std::string> failure;  // the error's description; none: the transfer succeeds
    std::size_t requestsToTheOtherServer;
  };
  const std::size_t adLimit = kAdServerAnswerByteLimit;
  const std::size_t getLimit = kGetByteLimit;
  const std::string path = std::string(kRequestAdsPath);
  const std::vector<Case> cases = {
      {"endless body, ad server", Caller::adServer, CannedResponse::endless(), tooLarge, 0},
      {"endless body, GET", Caller::get, CannedResponse::endless(), std::nullopt, 0},
      {"drip, ad server", Caller::adServer, CannedResponse::endless(20ms), timedOut, 0},
      {"drip, GET", Caller::get, CannedResponse::endless(20ms), std::nullopt, 0},
      {"body one byte past the limit, ad server", Caller::adServer, CannedResponse(200, std::string(adLimit + 1, 'x')),
       tooLarge, 0},
      {"body one byte past the limit, GET", Caller::get, CannedResponse(200, std::string(getLimit + 1, 'x')),
       std::nullopt, 0},
      {"body at the limit, GET", Caller::get, CannedResponse(200, std::string(getLimit, 'x')), std::nullopt, 0},
      {"redirect to another server, ad server", Caller::adServer,
       CannedResponse(307, "", {{"Location", other.url(path)}}), refusedRedirect, 0},
      {"redirect to another server, GET", Caller::get, CannedResponse(302, "", {{"Location", other.url("/pixel")}}),
       std::nullopt, 1},
      {"redirect within the server, ad server", Caller::adServer,
       CannedResponse(307, "", {{"Location", hostile.url("/moved")}}), std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t otherBefore = other.requests().size();
    const std::uint64_t streamedBefore = hostile.streamedBytes();
    hostile.respond(path, c.answer);

    const Outcome outcome = send(c.caller, path);
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_EQ(outcome.failure, c.failure);

    // The transfer stopped at its limit: the server could hand over no more
    // than the limit and what the sockets hold.
    waitForStreamsToEnd();
    const std::size_t limit = c.caller == Caller::adServer ? adLimit : getLimit;
    EXPECT_LT(hostile.streamedBytes() - streamedBefore, limit + kSocketBufferSlack);

    const std::vector<testing::RecordedRequest> received = other.requests();
    ASSERT_EQ(received.size() - otherBefore, c.requestsToTheOtherServer);
    for (const testing::RecordedRequest& request : received) {
      for (const auto& [name, value] : request.headers) EXPECT_NE(value, "k-secret-123") << name;
    }
  }
  // The redirect within the server kept the key and the body.
  const std::vector<testing::RecordedRequest> requests = hostile.requests();
  ASSERT_FALSE(requests.empty());
  const testing::RecordedRequest& moved = requests.back();
  EXPECT_EQ(moved.path, "/moved");
  EXPECT_EQ(moved.method, "POST");
  EXPECT_TRUE(std::count(moved.headers.begin(), moved.headers.end(),
                         std::pair<std::string, std::string>{"QV-API-Key", "k-secret-123"}) == 1);
}

}  // namespace
}  // namespace QuorvelAds
