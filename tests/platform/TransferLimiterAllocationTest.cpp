// The transfer limiter when memory runs out in its steps: every allocation
// is failed in turn, once and from then on, while transfers wait for the
// places of a limiter over a holding transport. The steps: transfers ended
// on the transport's thread (a thread of the test's, as curl's worker), the
// waiting ones asked for, and the deadline check on the run loop. After
// each run, with memory back: every transfer's completion ran exactly once
// (a transfer whose `perform` threw: never, and it never started), what was
// still waiting when its deadline had passed ended with the time-out
// without starting, whether or not the deadline timer could be set, every
// place is back (two transfers of one owner to one host start at once, a
// third waits) and nothing is counted as waiting; nothing escaped a step.
// And a `perform` that throws lets the completion it was handed go once the
// limiter's lock is let go, so that what it holds may use the limiter.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/VirtualClock.h"
#include "QuorvelAds/platform/http/HTTPError.h"
#include "QuorvelAds/platform/http/TransferLimiter.h"
#include "platform/support/HTTPTestSupport.h"
#include "platform/support/HoldingTransport.h"
#include "platform/support/ChildChecks.h"
#include "protobuf/failing_allocator.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using testing::AllocationFailure;
using testing::HoldingTransport;
using testing::requestFor;

constexpr long kMostLimiterAllocationsTried = 400;
// Two start (the limiter's two places), four wait.
constexpr int kTransfers = 6;
constexpr auto kTimeLimit = 10s;
const HTTPTransferLimits kLimits{5s, kTimeLimit, kGetByteLimit};

// No outcome yet; a completion with a result and no error.
constexpr int kNone = -1;
constexpr int kSucceeded = 0;

// Which of the transfers have a time limit.
enum class Deadlines { every, lastOnly };

class LimiterRun {
 public:
  explicit LimiterRun(Deadlines deadlines = Deadlines::every) : deadlines_(deadlines) {
    for (int i = 0; i < kTransfers; ++i) {
      urls_.push_back("http://h" + std::to_string(i % 2) + ".test/" + std::to_string(i));
      owners_.push_back(i < 3 ? first_ : TransferOwner::unique());
      results_.push_back(HoldingTransport::ok(urls_.back()));
      requests_.push_back(requestFor(urls_.back()));
      requests_.back().owner = owners_.back();
    }
    for (std::atomic<int>& outcome : outcomes_) outcome = kNone;
  }

  // Asks for every transfer (each request made beforehand, so that only the
  // limiter allocates), noting which `perform` threw; gives whether anything
  // else escaped.
  bool askAll() {
    for (int i = 0; i < kTransfers; ++i) {
      try {
        HTTPTransferLimits limits = kLimits;
        if (deadlines_ == Deadlines::lastOnly && i + 1 < kTransfers) limits.totalTimeout = Duration::zero();
        limiter_->perform(std::move(requests_[i]), limits, completionFor(i));
      } catch (const std::bad_alloc&) {
        threw_[i] = true;
      } catch (...) {
        return false;
      }
    }
    return true;
  }

  // askAll with `mode` armed from the n-th allocation; gives whether the
  // failure came.
  bool askAllFailing(AllocationFailure mode, long n) {
    testing::armAllocationFailure(mode, n);
    const bool nothingElseEscaped = askAll();
    const bool failureCame = testing::disarmAllocationFailure();
    EXPECT_TRUE(nothingElseEscaped);
    return failureCame;
  }

  // Ends each transfer in flight, again and again until none is, as the
  // transport's worker does, on a thread of its own with `mode` armed from
  // the n-th allocation; gives whether the failure came, and notes anything
  // that escaped.
  bool endOnTheTransportsThread(AllocationFailure mode, long n) {
    bool failureCame = false;
    std::thread worker([&] {
      try {
        testing::armAllocationFailure(mode, n);
        for (bool ended = true; ended;) {
          ended = false;
          for (int i = 0; i < kTransfers; ++i) {
            if (transport_->inFlight(urls_[i]) == 0) continue;
            transport_->answered(urls_[i])(std::move(results_[i]));
            ended = true;
          }
        }
      } catch (...) {
        escaped_ = true;
      }
      failureCame = testing::disarmAllocationFailure();
    });
    worker.join();
    return failureCame;
  }

  // Runs the deadline loop for `duration` with `mode` armed on this thread.
  bool runLoopFailing(AllocationFailure mode, long n, Duration duration) {
    testing::armAllocationFailure(mode, n);
    try {
      loop_->runFor(duration);
    } catch (...) {
      escaped_ = true;
    }
    return testing::disarmAllocationFailure();
  }

  void runLoop(Duration duration) { loop_->runFor(duration); }

  // The transfers still waiting for a place (not started, not completed).
  std::vector<int> waiting() const {
    std::vector<int> found;
    const std::vector<std::string> started = transport_->started();
    for (int i = 0; i < kTransfers; ++i) {
      if (threw_[i] || outcomes_[i] != kNone) continue;
      if (std::find(started.begin(), started.end(), urls_[i]) == started.end()) found.push_back(i);
    }
    return found;
  }
  // Whether the deadline timer is set: the loop has it scheduled.
  bool timerSet() const { return loop_->pendingTaskCount() > 0; }

  // With memory back: ends what is in flight, lets every deadline pass, and
  // checks what every run must leave.
  void checkEverythingEndsOnceAndThePlacesAreBack() {
    EXPECT_FALSE(escaped_);
    transport_->completeAll();
    loop_->runFor(2 * kTimeLimit);
    transport_->completeAll();
    const std::vector<std::string> started = transport_->started();
    for (int i = 0; i < kTransfers; ++i) {
      SCOPED_TRACE(urls_[i]);
      if (threw_[i]) {
        // Not kept: it never runs, nor starts.
        EXPECT_EQ(calls_[i], 0);
        EXPECT_EQ(std::count(started.begin(), started.end(), urls_[i]), 0);
      } else {
        EXPECT_EQ(calls_[i], 1);
      }
    }
    EXPECT_EQ(transport_->inFlight(), 0u);
    EXPECT_EQ(limiter_->waitingBytes(), 0u);
    // The places: two of one owner to one host start at once, a third waits.
    for (int i = 0; i < 3; ++i) {
      HTTPRequest request = requestFor("http://h0.test/again/" + std::to_string(i));
      request.owner = first_;
      limiter_->perform(std::move(request), kLimits, [](HTTPResult) {});
    }
    EXPECT_EQ(transport_->inFlight(), 2u);
    transport_->completeAll();
    EXPECT_EQ(transport_->inFlight(), 0u);
    EXPECT_EQ(limiter_->waitingBytes(), 0u);
  }

  int outcome(int i) const { return outcomes_[i]; }

 private:
  // Counts and keeps the outcome without allocating (the capture is stored
  // in the completion itself).
  HTTPCompletion completionFor(int i) {
    return [this, i](HTTPResult result) {
      ++calls_[i];
      outcomes_[i] = result.error ? result.error->code : kSucceeded;
    };
  }

  const Deadlines deadlines_;
  // First: the limiter's completions use them until it goes.
  std::array<std::atomic<int>, kTransfers> calls_{};
  std::array<std::atomic<int>, kTransfers> outcomes_{};
  std::array<bool, kTransfers> threw_{};
  std::atomic<bool> escaped_{false};
  std::shared_ptr<VirtualClock> clock_ = std::make_shared<VirtualClock>();
  std::shared_ptr<EventLoop> loop_ = EventLoop::create(clock_);
  std::shared_ptr<HoldingTransport> transport_ = std::make_shared<HoldingTransport>();
  std::shared_ptr<TransferLimiter> limiter_ =
      std::make_shared<TransferLimiter>(transport_, TransferLimiter::Limits{2, 2, 2, SIZE_MAX, 8, SIZE_MAX}, loop_);
  const TransferOwner first_ = TransferOwner::unique();
  std::vector<std::string> urls_;
  std::vector<TransferOwner> owners_;
  std::vector<HTTPResult> results_;
  std::vector<HTTPRequest> requests_;
};

const char* nameOf(AllocationFailure mode) { return mode == AllocationFailure::once ? "once" : "from then on"; }

// Runs `scenario(mode, n)` for n = 0, 1, ..., once and from then on, until
// a run goes through whole; each sweep must fail some allocation of its step
// and go past the last one.
template <class Scenario>
void sweepBothWays(Scenario&& scenario) {
  for (const AllocationFailure mode : {AllocationFailure::once, AllocationFailure::fromThenOn}) {
    SCOPED_TRACE(nameOf(mode));
    const long runs = testing::sweepAllocationFailures(kMostLimiterAllocationsTried, [&](long n) {
      SCOPED_TRACE(n);
      return scenario(mode, n);
    });
    EXPECT_GT(runs, 0) << "no allocation of the step failed";
    EXPECT_NE(runs, -1) << "the step has more allocations than the sweep tries";
  }
}

TEST(TransferLimiterAllocationTest, TransfersEndedOnTheTransportsThread) {
  sweepBothWays([](AllocationFailure mode, long n) {
    LimiterRun run;
    EXPECT_TRUE(run.askAll());
    const bool failureCame = run.endOnTheTransportsThread(mode, n);
    run.checkEverythingEndsOnceAndThePlacesAreBack();
    return failureCame;
  });
}

TEST(TransferLimiterAllocationTest, TheDeadlineCheckOnTheRunLoop) {
  sweepBothWays([](AllocationFailure mode, long n) {
    LimiterRun run;
    EXPECT_TRUE(run.askAll());
    const bool failureCame = run.runLoopFailing(mode, n, kTimeLimit + 1s);
    for (int i = 2; i < kTransfers; ++i) EXPECT_EQ(run.outcome(i), static_cast<int>(HTTPErrorCode::timedOut)) << i;
    run.checkEverythingEndsOnceAndThePlacesAreBack();
    return failureCame;
  });
}

// The waiting transfers asked for while memory runs out: a `perform` that
// throws keeps nothing, and one that keeps its transfer throws nothing. A
// failure may leave the deadline timer unset; the transfers left waiting
// still end by their deadline without starting, at the next place that
// frees (here with one more failure, on the transport's thread).
TEST(TransferLimiterAllocationTest, TransfersAskedForWhileTheyMustWait) {
  sweepBothWays([](AllocationFailure mode, long n) {
    LimiterRun run;
    const bool failureCame = run.askAllFailing(mode, n);
    const std::vector<int> waiting = run.waiting();
    run.runLoop(kTimeLimit + 1s);
    run.endOnTheTransportsThread(AllocationFailure::once, 0);
    for (const int i : waiting) EXPECT_EQ(run.outcome(i), static_cast<int>(HTTPErrorCode::timedOut)) << i;
    run.checkEverythingEndsOnceAndThePlacesAreBack();
    return failureCame;
  });
}

// Transfers ended on the transport's thread, every allocation there failed
// in turn, once and from then on, after a failure in the asking left the
// deadline timer unset while transfers wait (here only the last has a
// deadline, so that its asking alone sets the timer; the first failure of
// each kind that leaves it so): the completion that ends a transfer must
// then set the timer, which allocates.
TEST(TransferLimiterAllocationTest, TransfersEndedOnTheTransportsThreadWithTheDeadlineTimerUnset) {
  int timerLeftUnset = 0;
  for (const AllocationFailure asking : {AllocationFailure::once, AllocationFailure::fromThenOn}) {
    bool found = false;
    testing::sweepAllocationFailures(kMostLimiterAllocationsTried, [&](long n) {
      if (found) return false;
      LimiterRun probe(Deadlines::lastOnly);
      const bool failureCame = probe.askAllFailing(asking, n);
      const std::vector<int> waiting = probe.waiting();
      if (probe.timerSet() || std::find(waiting.begin(), waiting.end(), kTransfers - 1) == waiting.end()) {
        return failureCame;
      }
      found = true;
      ++timerLeftUnset;
      SCOPED_TRACE(std::string("asking failed ") + nameOf(asking) + " at " + std::to_string(n));
      sweepBothWays([&](AllocationFailure mode, long m) {
        LimiterRun run(Deadlines::lastOnly);
        run.askAllFailing(asking, n);
        EXPECT_FALSE(run.timerSet());
        const bool endingFailed = run.endOnTheTransportsThread(mode, m);
        run.checkEverythingEndsOnceAndThePlacesAreBack();
        return endingFailed;
      });
      return failureCame;
    });
  }
  EXPECT_EQ(timerLeftUnset, 2) << "a kind of failure never left the deadline timer unset";
}

// What a completion holds that uses its limiter as it goes (it asks how
// much waits), and says that it went.
class UsesTheLimiter {
 public:
  UsesTheLimiter(std::shared_ptr<TransferLimiter> limiter, bool& released)
      : limiter_(std::move(limiter)), released_(released) {}
  UsesTheLimiter(const UsesTheLimiter&) = delete;
  UsesTheLimiter& operator=(const UsesTheLimiter&) = delete;
  ~UsesTheLimiter() {
    limiter_->waitingBytes();
    released_ = true;
  }

 private:
  const std::shared_ptr<TransferLimiter> limiter_;
  bool& released_;
};

// A transfer that must wait, asked for while memory runs out, whose
// completion holds what uses the limiter as it goes. Gives the exit status:
// 0 when every `perform` that memory refused threw and let the completion
// go.
int aWaitingTransferWhoseCompletionUsesTheLimiter() {
  testing::Watchdog watchdog;
  watchdog.check("a waiting transfer's perform that memory refuses", [] {
    bool anyThrew = false;
    const char* wrong = testing::firstWrongInSweep(kMostLimiterAllocationsTried, [&](long n) -> testing::SweptRun {
      const auto loop = EventLoop::create(std::make_shared<VirtualClock>());
      const auto transport = std::make_shared<HoldingTransport>();
      const auto limiter = std::make_shared<TransferLimiter>(transport, TransferLimiter::Limits{1, 1, 1}, loop);
      // The one place taken: the next transfer waits.
      limiter->perform(requestFor("http://h.test/first"), kLimits, [](HTTPResult) {});
      HTTPRequest request = requestFor("http://h.test/next");
      bool released = false;
      HTTPCompletion completion = [uses = std::make_shared<UsesTheLimiter>(limiter, released)](HTTPResult) {};
      bool threw = false;
      testing::armAllocationFailure(AllocationFailure::once, n);
      try {
        limiter->perform(std::move(request), kLimits, std::move(completion));
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      const bool failed = testing::disarmAllocationFailure();
      anyThrew = anyThrew || threw;
      transport->completeAll();
      // One that throws has kept nothing; one that does not (a failure the
      // limiter takes itself: its deadline timer) has kept its transfer.
      if (threw && !released) return {failed, "its completion was kept"};
      return {failed};
    });
    return wrong == nullptr && !anyThrew ? "memory never refused it" : wrong;
  });
  return watchdog.status();
}

// Its completion is destroyed once the limiter's lock is let go: in a child
// whose steps are bounded (ChildChecks.h), so that one that deadlocks fails.
TEST(TransferLimiterAllocationDeathTest, AWaitingTransferMemoryRefusesLetsItsCompletionGoOutsideTheLock) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(aWaitingTransferWhoseCompletionUsesTheLimiter()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace QuorvelAds
