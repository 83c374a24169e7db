// A tracking request reaches its host once, never twice, whatever memory
// does inside curl once curl was about to make it. Against a loopback
// server, each of curl's allocations of the transfer fails in turn (the
// transport's worker starting it, the connection, the request that curl
// builds after its pre-request callback, its write, the answer's reading):
// the server receives the request once, or the log names it as one that may
// not have reached its host, and never receives it twice; a request that
// never left is kept and goes once memory is back. The same when memory
// refuses the outcome's way back: a request that went is not sent again,
// one that never left is. curl's allocations go through the test's own
// allocator (curl_global_init_mem, set as the program starts, before any
// transfer), which fails the one asked for, whichever thread asks (only the
// transports' workers call curl, and only the one of the run while a failure
// is armed). Time is virtual: the turns of the requests kept come as the
// test advances the main loop; the waits are for the loopback transfers.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "QuorvelAds/core/HTTPClient.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/core/TrackingRequest.h"
#include "QuorvelAds/platform/OutOfMemory.h"
#include "QuorvelAds/platform/TaskQueue.h"
#include "QuorvelAds/platform/http/CurlTransport.h"
#include "QuorvelAds/platform/http/HTTPError.h"
#include "QuorvelAds/platform/http/HTTPSession.h"
#include "platform/support/HTTPTestSupport.h"
#include "platform/support/LoopbackServer.h"
#include "protobuf/failing_allocator.h"
#include "support/TestEnvironment.h"

namespace QuorvelAds::testing {
namespace {

// ---------------------------------------------------------------------------
// curl's allocator: the allocation after the next `n` fails, once.

std::atomic<long> gCurlAllocationsBeforeFailure{-1};
std::atomic<bool> gCurlAllocationFailed{false};

bool curlAllocationFails() noexcept {
  long left = gCurlAllocationsBeforeFailure.load();
  while (left >= 0 && !gCurlAllocationsBeforeFailure.compare_exchange_weak(left, left - 1)) {
  }
  if (left != 0) return false;
  gCurlAllocationFailed = true;
  return true;
}

void* curlMalloc(std::size_t size) { return curlAllocationFails() ? nullptr : std::malloc(size); }
void curlFree(void* block) { std::free(block); }
void* curlRealloc(void* block, std::size_t size) { return curlAllocationFails() ? nullptr : std::realloc(block, size); }
char* curlStrdup(const char* text) { return curlAllocationFails() ? nullptr : strdup(text); }
void* curlCalloc(std::size_t count, std::size_t size) {
  return curlAllocationFails() ? nullptr : std::calloc(count, size);
}

// Set before main: the transport's own start of curl then finds it started.
const bool gCurlAllocatorSet =
    curl_global_init_mem(CURL_GLOBAL_DEFAULT, curlMalloc, curlFree, curlRealloc, curlStrdup, curlCalloc) == CURLE_OK;

void failCurlAllocationAfter(long n) {
  gCurlAllocationFailed = false;
  gCurlAllocationsBeforeFailure = n;
}

// Gives whether the allocation armed failed.
bool disarmCurlAllocationFailure() {
  gCurlAllocationsBeforeFailure = -1;
  return gCurlAllocationFailed.exchange(false);
}

// ---------------------------------------------------------------------------

// curl's transport, each transfer counted as it is handed over and as its
// completion goes (run, or let go unrun): with the session's callback queue
// running completions inline, the outcome's whole way back has run by then.
class CountedTransport final : public HTTPTransport {
 public:
  void perform(HTTPRequest request, HTTPTransferLimits limits, HTTPCompletion completion) override {
    auto ending = std::make_shared<Ending>(*this);
    {
      const std::lock_guard lock(mutex_);
      ++performed_;
    }
    curl_->perform(std::move(request), limits,
                   [ending, completion = std::move(completion)](HTTPResult result) { completion(std::move(result)); });
  }

  // Waits until every transfer handed over has ended, within the bound.
  bool waitUntilAllEnded() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kRealWaitLimit, [this] { return ended_ == performed_; });
  }
  std::size_t performed() {
    const std::lock_guard lock(mutex_);
    return performed_;
  }

 private:
  struct Ending {
    explicit Ending(CountedTransport& transport) : transport(transport) {}
    ~Ending() {
      {
        const std::lock_guard lock(transport.mutex_);
        ++transport.ended_;
      }
      transport.changed_.notify_all();
    }
    CountedTransport& transport;
  };

  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t performed_ = 0;
  std::size_t ended_ = 0;
  // Last, so that it goes first: the transfers it ends as it goes count
  // their end here.
  const std::shared_ptr<CurlTransport> curl_ = std::make_shared<CurlTransport>();
};

// The session's callback queue: runs each task as it is posted, but refuses
// the first `refusals` posts, as memory that runs out does.
class RefusingQueue final : public TaskQueue {
 public:
  explicit RefusingQueue(int refusals) : refusals_(refusals) {}
  void post(Task task) override {
    if (refusals_.fetch_sub(1) > 0) throw std::bad_alloc();
    task();
  }
  void postDelayed(Duration, Task task) override { post(std::move(task)); }

 private:
  std::atomic<int> refusals_;
};

constexpr const char* kWhat = "A click's tracking request";

// One run: a loopback server, a session of its own over a curl transport of
// its own (a new connection each run), and a click's tracking request to
// the server, made in advance.
struct CurlRun {
  explicit CurlRun(int refusedPosts = 0)
      : session(std::make_shared<HTTPSession>(HTTPSession::sharedConfiguration(), transport,
                                              std::make_shared<RefusingQueue>(refusedPosts))),
        url(server.url("/click")),
        request(prepareTrackingRequest(
            {*URL::parse(url), HTTPClient(session, TransferOwner::unique()), false, TrackingKind::click, kWhat})) {}

  // Sends the request, with curl's allocation after the next `n` failing
  // (none when negative), then lets what memory kept go at its turns, memory
  // back. Gives whether the armed allocation failed.
  bool send(long n) {
    if (n >= 0) failCurlAllocationAfter(n);
    sendTrackingRequest(request, [this](HTTPResult result) {
      const std::lock_guard lock(mutex);
      errors.push_back(result.error ? std::optional(static_cast<HTTPErrorCode>(result.error->code)) : std::nullopt);
    });
    EXPECT_TRUE(transport->waitUntilAllEnded()) << "a transfer did not end";
    const bool failed = disarmCurlAllocationFailure();
    for (int turn = 0; keptTrackingRequestCount() > 0 && turn < 3; ++turn) {
      env.advance(kTrackingRetryInterval);
      EXPECT_TRUE(transport->waitUntilAllEnded()) << "a transfer did not end";
    }
    EXPECT_EQ(keptTrackingRequestCount(), 0u);
    writeKeptDropLines();
    lines = capture.messages();
    return failed;
  }

  long arrived() const {
    const std::vector<RecordedRequest> requests = server.requests();
    return std::count_if(requests.begin(), requests.end(),
                         [](const RecordedRequest& request) { return request.path == "/click"; });
  }
  long said(const std::string& line) const { return std::count(lines.begin(), lines.end(), line); }
  bool named() const { return said(std::string(kWhat) + " may not have reached its host: out of memory " + url) > 0; }
  bool heldBack() const { return said(std::string(kWhat) + " that memory held back goes now: " + url) > 0; }
  bool namedDropped() const { return said(std::string(kWhat) + " was dropped: out of memory " + url) > 0; }
  // Whether the sender heard, as the outcome of the request's one sending,
  // that its host could not be found.
  bool hostNotFound() {
    const std::lock_guard lock(mutex);
    return errors == std::vector<std::optional<HTTPErrorCode>>{HTTPErrorCode::cannotFindHost};
  }

  ScopedLogCapture capture{sdkLog()};
  ScopedShowPrivateData urls{sdkLog()};
  TestEnvironment env;
  LoopbackServer server;
  const std::shared_ptr<CountedTransport> transport = std::make_shared<CountedTransport>();
  const std::shared_ptr<HTTPSession> session;
  const std::string url;
  const PreparedTrackingRequest request;
  std::vector<std::string> lines;
  std::mutex mutex;  // guards errors
  // The outcomes the sender heard (none of a request kept): their errors.
  std::vector<std::optional<HTTPErrorCode>> errors;
};

TEST(TrackingSentOnceTest, EachOfCurlsAllocationsFailingInTurnTheRequestArrivesOnceOrIsNamedNeverTwice) {
  ASSERT_TRUE(gCurlAllocatorSet);
  long heldBack = 0;
  long named = 0;
  long notFound = 0;
  const long runs = sweepAllocationFailures(2000, [&](long n) {
    SCOPED_TRACE(n);
    CurlRun run;
    const bool failed = run.send(n);
    SCOPED_TRACE(::testing::PrintToString(run.lines));
    if (run.named()) {
      // It had left: on loopback it arrives, whatever became of curl's
      // reading of the answer.
      ++named;
      EXPECT_TRUE(run.server.waitForRequests(1, kRealWaitLimit)) << "named, and never sent";
      EXPECT_FALSE(run.heldBack()) << "a request that may have left was sent again";
    }
    const long arrived = run.arrived();
    EXPECT_LE(arrived, 1) << "the request reached its host twice";
    if (run.hostNotFound()) {
      // curl tells a failed allocation of its name resolution (its cache
      // entry, even a literal address's) as a host it could not resolve:
      // the request never left, and failed as such.
      ++notFound;
      EXPECT_EQ(arrived, 0);
    } else {
      EXPECT_EQ(arrived, 1);
    }
    EXPECT_FALSE(run.namedDropped());
    if (run.heldBack()) ++heldBack;
    return failed && !::testing::Test::HasFailure();
  });
  EXPECT_GT(runs, 0);
  EXPECT_NE(runs, -1) << "the transfer takes more of curl's allocations than the sweep tries";
  // Among them the first allocations after the pre-request point, the
  // request's own: it never left, and went once memory was back.
  EXPECT_GT(heldBack, 0);
  EXPECT_GT(named, 0) << "memory never failed once the request may have left";
  std::printf(
      "%ld runs: %ld held back and sent once memory was back, %ld named as may not have arrived, %ld "
      "failed as a host not found\n",
      runs, heldBack, named, notFound);
}

// Memory refuses the outcome's way back (its post to the session's queue,
// twice: the outcome, then the error in its place): a request that went is
// named and not sent again; one that never left (curl failed before it was
// made) is kept, and goes once.
TEST(TrackingSentOnceTest, AnOutcomeThatMemoryLosesSendsAgainOnlyARequestThatNeverLeft) {
  ASSERT_TRUE(gCurlAllocatorSet);
  struct Case {
    const char* name;
    long curlFailsAt;  // none when negative
    bool left;
  };
  for (const Case& c : {Case{"the request went and was answered", -1, true},
                        Case{"curl failed before the request was made", 0, false}}) {
    SCOPED_TRACE(c.name);
    CurlRun run(2);
    EXPECT_EQ(run.send(c.curlFailsAt), c.curlFailsAt >= 0);
    SCOPED_TRACE(::testing::PrintToString(run.lines));
    EXPECT_EQ(run.arrived(), 1);
    EXPECT_EQ(run.transport->performed(), c.left ? 1u : 2u);
    EXPECT_EQ(run.named(), c.left);
    EXPECT_EQ(run.heldBack(), !c.left);
  }
}

}  // namespace
}  // namespace QuorvelAds::testing
