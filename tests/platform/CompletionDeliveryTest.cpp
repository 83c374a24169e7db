// A completion that throws as it takes its outcome (as when memory runs out
// while an answer is read or handed on) is called once more, with an error:
// its caller hears a failure instead of nothing, and the transport and the
// session go on with the next transfer. Over a session that completes on the
// transport's thread, as the ad-server client's does. One that cannot take
// even the error is named for what was lost.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "QuorvelAds/platform/OutOfMemory.h"
#include "QuorvelAds/platform/http/CompletionDelivery.h"
#include "QuorvelAds/platform/http/HTTPSession.h"
#include "QuorvelAds/platform/log/SDKLog.h"
#include "platform/support/HTTPTestSupport.h"
#include "platform/support/HoldingTransport.h"

namespace QuorvelAds {
namespace {

using testing::HoldingTransport;
using testing::requestFor;

// The outcomes a completion was called with.
struct Calls {
  std::vector<HTTPResult> results;

  // A completion that notes each outcome, then throws `failure` for the
  // first `throwing` of them.
  HTTPCompletion completion(std::function<void()> failure, int throwing) {
    return [this, failure = std::move(failure), throwing](HTTPResult result) {
      results.push_back(std::move(result));
      if (static_cast<int>(results.size()) <= throwing) failure();
    };
  }
};

TEST(CompletionDeliveryTest, ACompletionThatThrowsIsCalledOnceMoreWithAnError) {
  struct Case {
    std::string name;
    std::function<void()> failure;
    int throwing;
    std::string detail;  // of the error of the second call; none when empty
  };
  const std::vector<Case> cases = {
      {"out of memory", [] { throw std::bad_alloc(); }, 1, "out of memory"},
      {"another failure", [] { throw std::runtime_error("broken"); }, 1, ""},
      {"throws on the error too", [] { throw std::bad_alloc(); }, 2, "out of memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto transport = std::make_shared<HoldingTransport>();
    HTTPSession session({}, transport, nullptr, HTTPSession::Delivery::transportThread);
    const std::string url = "http://a.test/answer";
    Calls calls;
    session.dataTask(requestFor(url), calls.completion(c.failure, c.throwing));
    // As the curl transport hands a transfer's outcome over.
    HTTPCompletion finish = transport->answered(url);
    deliverResult(finish, HoldingTransport::ok(url, {'o', 'k'}));

    ASSERT_EQ(calls.results.size(), 2u);
    EXPECT_EQ(calls.results[0].body, (std::vector<std::uint8_t>{'o', 'k'}));
    const HTTPResult& second = calls.results[1];
    ASSERT_TRUE(second.error);
    EXPECT_EQ(second.error->code, static_cast<int>(HTTPErrorCode::unknown));
    EXPECT_FALSE(second.response);
    EXPECT_FALSE(second.body);
    if (c.detail.empty()) {
      EXPECT_FALSE(second.error->underlyingError);
    } else {
      ASSERT_TRUE(second.error->underlyingError);
      EXPECT_EQ(second.error->underlyingError->localizedDescription, c.detail);
    }

    // The session's place is free again: the next transfer goes through.
    Calls next;
    session.dataTask(requestFor(url), next.completion([] {}, 0));
    transport->complete(url);
    ASSERT_EQ(next.results.size(), 1u);
    EXPECT_FALSE(next.results[0].error);
  }
}

// The session's post of an outcome to its callback queue can run out of
// memory as well: the completion stays with the session, and hears the
// error of the second call. Both where a session posts: an outcome it
// delivers on its queue, and a transfer refused as it is handed over.
TEST(CompletionDeliveryTest, APostToTheCallbackQueueThatFailsLeavesTheCompletionToHearTheError) {
  // Runs each task at once, but throws std::bad_alloc at the first post.
  class FailingOnceQueue final : public TaskQueue {
   public:
    void post(Task task) override {
      if (!failed_) {
        failed_ = true;
        throw std::bad_alloc();
      }
      task();
    }
    void postDelayed(Duration, Task task) override { post(std::move(task)); }

   private:
    bool failed_ = false;
  };
  for (const auto delivery : {HTTPSession::Delivery::callbackQueue, HTTPSession::Delivery::transportThread}) {
    SCOPED_TRACE(delivery == HTTPSession::Delivery::callbackQueue ? "delivered on the queue" : "refused");
    const auto transport = std::make_shared<HoldingTransport>();
    transport->refuses = [&](const HTTPRequest&) { return delivery == HTTPSession::Delivery::transportThread; };
    HTTPSession session({}, transport, std::make_shared<FailingOnceQueue>(), delivery);
    const std::string url = "http://a.test/answer";
    Calls calls;
    session.dataTask(requestFor(url), calls.completion([] {}, 0));
    if (delivery == HTTPSession::Delivery::callbackQueue) {
      HTTPCompletion finish = transport->answered(url);
      deliverResult(finish, HoldingTransport::ok(url));
    }
    ASSERT_EQ(calls.results.size(), 1u);
    ASSERT_TRUE(calls.results[0].error);
    ASSERT_TRUE(calls.results[0].error->underlyingError);
    EXPECT_EQ(calls.results[0].error->underlyingError->localizedDescription, "out of memory");
  }
}

// A completion that cannot take even the error is let go, and the log says
// what was lost, and no more than is known: the answer of a request that
// went, or an error, which does not tell whether the request left.
TEST(CompletionDeliveryTest, ACompletionThatCannotTakeEvenTheErrorIsNamedForWhatWasLost) {
  const std::string url = "http://a.test/answer";
  const struct {
    const char* name;
    HTTPResult result;
    const char* line;
  } cases[] = {
      {"an answer", HoldingTransport::ok(url), "The answer to an HTTP request that went was dropped: out of memory"},
      {"an error", HTTPResult{std::nullopt, std::nullopt, makeHTTPError(HTTPErrorCode::unknown, "out of memory")},
       "The error of an HTTP request, sent or not, was dropped: out of memory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedLogCapture capture(sdkLog());
    int calls = 0;
    HTTPCompletion completion = [&calls](HTTPResult) {
      ++calls;
      throw std::bad_alloc();
    };
    deliverResult(completion, c.result);
    writeKeptDropLines();
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(completion);
    EXPECT_EQ(capture.messages(), std::vector<std::string>{c.line});
  }
}

}  // namespace
}  // namespace QuorvelAds
