// What goes on when memory has run out: a log line is left out, and no step
// is lost for it; the name of work dropped then (with the URL it was about)
// is kept without memory and its line written once memory allows, after the
// next task of the SDK's that the main loop runs (or a serial queue, before
// it lets the task go), in the order of the drops, with the lines kept as
// they stand; the platform still delivers its notifications; a timer's block
// moves its own timer without memory; and a controller whose dismissal's end
// was made in advance (the SDK's full-screen ads) leaves the screen.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/OutOfMemory.h"
#include "QuorvelAds/platform/SerialQueue.h"
#include "QuorvelAds/platform/Timer.h"
#include "QuorvelAds/platform/VirtualClock.h"
#include "QuorvelAds/platform/log/SDKLog.h"
#include "QuorvelAds/platform/ui/NotificationCenter.h"
#include "QuorvelAds/platform/ui/SDKViewController.h"
#include "QuorvelAds/platform/ui/ViewController.h"
#include "platform/support/HTTPTestSupport.h"
#include "protobuf/failing_allocator.h"
#include "support/TestEnvironment.h"

namespace QuorvelAds {
namespace {

using testing::AllocationFailure;

struct DropLinesTest : ::testing::Test {
  void SetUp() override { capture.clear(); }

  // Drops `what` while every allocation fails (its work throws as an
  // allocation would).
  static void dropWithoutMemory(std::string_view what) {
    testing::armAllocationFailure(AllocationFailure::fromThenOn, 0);
    const bool ran = dropIfMemoryRunsOut(what, [] { throw std::bad_alloc(); });
    testing::disarmAllocationFailure();
    EXPECT_FALSE(ran);
  }
  // A task of the SDK's, with memory enough.
  static void runATask() {
    EventLoop::main().post([] {});
    EventLoop::main().runUntilIdle();
  }

  ScopedLogCapture capture{sdkLog()};
  testing::TestEnvironment env;
};

TEST_F(DropLinesTest, ALineMemoryDoesNotSufficeForIsLeftOutAndSaysSo) {
  testing::armAllocationFailure(AllocationFailure::fromThenOn, 0);
  bool written = true;
  EXPECT_NO_THROW(written = sdkLog().debug("Displaying interstitial"));
  testing::disarmAllocationFailure();
  EXPECT_FALSE(written);
  EXPECT_TRUE(sdkLog().debug("Displaying interstitial"));
  EXPECT_EQ(capture.messages(), std::vector<std::string>{"Displaying interstitial"});
}

TEST_F(DropLinesTest, DropsWithoutMemoryAreNamedInOrderOnceATaskRunsWithMemory) {
  dropWithoutMemory("An interstitial's did-show");
  dropWithoutMemory("A video's complete");
  EXPECT_EQ(capture.messages(), std::vector<std::string>{});
  runATask();
  EXPECT_EQ(capture.messages(), (std::vector<std::string>{"An interstitial's did-show was dropped: out of memory",
                                                          "A video's complete was dropped: out of memory"}));
  runATask();
  EXPECT_EQ(capture.messages().size(), 2u);
}

TEST_F(DropLinesTest, ALaterDropWritesTheKeptOnesFirst) {
  dropWithoutMemory("A video's start");
  dropIfMemoryRunsOut("A video's midpoint", [] { throw std::bad_alloc(); });
  EXPECT_EQ(capture.messages(), (std::vector<std::string>{"A video's start was dropped: out of memory",
                                                          "A video's midpoint was dropped: out of memory"}));
}

TEST_F(DropLinesTest, DropsPastTheRoomAreCounted) {
  for (int i = 0; i < 40; ++i) dropWithoutMemory("A tracking request");
  runATask();
  const std::vector<std::string> lines = capture.messages();
  ASSERT_EQ(lines.size(), 33u);
  EXPECT_EQ(lines.front(), "A tracking request was dropped: out of memory");
  EXPECT_EQ(lines.back(), "8 more pieces of work were dropped: out of memory");
}

TEST_F(DropLinesTest, ALineKeptAsItStandsWaitsInOrderWithTheDrops) {
  dropWithoutMemory("A video's start");
  testing::armAllocationFailure(AllocationFailure::fromThenOn, 0);
  logErrorOrKeep("The close button of an interstitial came up at its deadline");
  testing::disarmAllocationFailure();
  dropWithoutMemory("A video's midpoint");
  EXPECT_EQ(capture.messages(), std::vector<std::string>{});
  runATask();
  EXPECT_EQ(capture.messages(), (std::vector<std::string>{"A video's start was dropped: out of memory",
                                                          "The close button of an interstitial came up at its deadline",
                                                          "A video's midpoint was dropped: out of memory"}));
}

TEST_F(DropLinesTest, ADropOfAURLKeptWithoutMemoryIsWrittenWithItsURLCutAndPrivateUnlessShown) {
  const std::string url = "https://tracking.example/" + std::string(2 * kQuotedTextByteLimit, 'a');
  for (const bool shown : {false, true}) {
    SCOPED_TRACE(shown);
    std::optional<ScopedShowPrivateData> urls;
    if (shown) urls.emplace(sdkLog());
    capture.clear();
    {
      // The URL need not outlive the call.
      std::string said = url;
      testing::armAllocationFailure(AllocationFailure::fromThenOn, 0);
      logDropped("An impression's tracking request", said);
      testing::disarmAllocationFailure();
      said.assign(said.size(), 'b');
    }
    EXPECT_EQ(capture.messages(), std::vector<std::string>{});
    runATask();
    const std::string written = shown ? url.substr(0, kQuotedTextByteLimit) : "<private>";
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"An impression's tracking request was dropped: out of memory " +
                                                           written});
  }
}

// A sink that holds the first line it is given until let go, so that another
// thread speaks while the kept lines are being written out.
class HoldingSink final : public LogSink {
 public:
  explicit HoldingSink(std::shared_ptr<LogSink> next) : next_(std::move(next)) {}
  void write(const LogRecord& record) override {
    std::unique_lock lock(mutex_);
    if (!heldOnce_) {
      heldOnce_ = true;
      holding_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return !holding_; });
    }
    lock.unlock();
    next_->write(record);
  }
  void waitUntilHolding() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return holding_; });
  }
  void letGo() {
    std::lock_guard lock(mutex_);
    holding_ = false;
    changed_.notify_all();
  }

 private:
  const std::shared_ptr<LogSink> next_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool heldOnce_ = false;
  bool holding_ = false;
};

TEST_F(DropLinesTest, ADropSaidWhileKeptLinesAreWrittenGoesBehindThem) {
  dropWithoutMemory("A video's start");
  dropWithoutMemory("A video's first quartile");
  const std::shared_ptr<LogSink> capturing = sdkLog().sink();
  auto holding = std::make_shared<HoldingSink>(capturing);
  sdkLog().setSink(holding);
  // One thread writes the kept lines out and is held in the first;
  // meanwhile another drops one more, which waits behind them.
  std::thread writer([] { writeKeptDropLines(); });
  holding->waitUntilHolding();
  std::thread dropper([] { dropIfMemoryRunsOut("A video's midpoint", [] { throw std::bad_alloc(); }); });
  while (detail::keptLineCount() < 3) std::this_thread::yield();
  holding->letGo();
  dropper.join();
  writer.join();
  sdkLog().setSink(capturing);
  EXPECT_EQ(capture.messages(), (std::vector<std::string>{"A video's start was dropped: out of memory",
                                                          "A video's first quartile was dropped: out of memory",
                                                          "A video's midpoint was dropped: out of memory"}));
}

// A serial queue's turn for a task ends once it wrote the lines kept before
// it: what the task captured is let go only then, so that whoever waits for
// that (the test environment) finds them written.
TEST_F(DropLinesTest, AQueueLetsItsTaskGoOnlyOnceItWroteTheKeptLines) {
  dropWithoutMemory("A page's viewability");
  // Notes what the log had when the queue let the task go.
  struct Witness {
    explicit Witness(const ScopedLogCapture& capture) : capture(capture) {}
    ~Witness() { seen.set_value(capture.messages()); }
    const ScopedLogCapture& capture;
    std::promise<std::vector<std::string>> seen;
  };
  auto witness = std::make_shared<Witness>(capture);
  std::future<std::vector<std::string>> seen = witness->seen.get_future();
  SerialQueue queue("test.keptlines");
  queue.post([witness = std::move(witness)] {});
  ASSERT_EQ(seen.wait_for(testing::kRealWaitLimit), std::future_status::ready);
  EXPECT_EQ(seen.get(), std::vector<std::string>{"A page's viewability was dropped: out of memory"});
  EXPECT_EQ(detail::keptLineCount(), 0u);
}

TEST_F(DropLinesTest, ANotificationReachesItsObserversWithoutMemoryAndNotOnesEndedMeanwhile) {
  NotificationCenter& center = NotificationCenter::defaultCenter();
  std::vector<int> heard;
  heard.reserve(4);
  NotificationObservation second;
  NotificationObservation first = center.addObserver("quorvel.test", [&] {
    heard.push_back(1);
    second.reset();
  });
  second = center.addObserver("quorvel.test", [&] { heard.push_back(2); });
  NotificationObservation third = center.addObserver("quorvel.test", [&] { heard.push_back(3); });
  testing::armAllocationFailure(AllocationFailure::fromThenOn, 0);
  center.post("quorvel.test");
  testing::disarmAllocationFailure();
  EXPECT_EQ(heard, (std::vector<int>{1, 3}));
  EXPECT_EQ(center.observerCount("quorvel.test"), 2u);
}

// A timer made in advance is moved without memory, also by its own block:
// a check that fires and finds it must come back later (a stall's, a
// retry's) can do so when memory has run out.
TEST(TimerWithoutMemoryTest, ATimersBlockMovesItsOwnFireDateWithoutMemory) {
  using namespace std::chrono_literals;
  const std::shared_ptr<EventLoop> loop = EventLoop::create(std::make_shared<VirtualClock>());
  const MonotonicTime start = loop->now();
  std::vector<Duration> firings;
  bool allocated = true;
  Timer timer;
  timer = Timer::scheduled(*loop, 1s, true, [&] {
    firings.push_back(loop->now() - start);
    if (firings.size() > 1) return;
    testing::armAllocationFailure(AllocationFailure::fromThenOn, 0);
    timer.setFireDate(loop->now() + 3s);
    allocated = testing::disarmAllocationFailure();
  });
  loop->runFor(6500ms);
  EXPECT_FALSE(allocated);
  // Moved to 4 s by its block at 1 s, then on its cadence from there.
  EXPECT_EQ(firings, (std::vector<Duration>{1s, 4s, 5s, 6s}));
}

// A timer whose block lets a host's exception out still takes its next
// schedule, the SDK's own step, in the node it was lent: neither is left
// holding the other, and nothing of it outlives its owner.
TEST(TimerWithoutMemoryTest, ATimerWhoseBlockLetsAHostsExceptionOutKeepsItsScheduleAndLeavesNothingBehind) {
  using namespace std::chrono_literals;
  const std::shared_ptr<EventLoop> loop = EventLoop::create(std::make_shared<VirtualClock>());
  const MonotonicTime start = loop->now();
  const long before = testing::liveBlocks();
  {
    std::vector<Duration> firings;
    Timer timer = Timer::scheduled(*loop, 1s, true, [&] {
      firings.push_back(loop->now() - start);
      if (firings.size() == 1) callHost([] { throw std::runtime_error("the host's"); });
    });
    EXPECT_THROW(loop->runFor(1500ms), std::runtime_error);
    loop->runFor(2s);
    EXPECT_EQ(firings, (std::vector<Duration>{1s, 2s, 3s}));
  }
  EXPECT_EQ(testing::liveBlocks(), before);
}

// Dismissed, presented again and dismissed again, each time with every
// allocation failing: the dismissal takes no memory, and its end, once the
// loop has run, takes the controller's view out of the window, tells it and
// cuts the links.
TEST(PreparedDismissalTest, AControllerWhoseEndWasMadeInAdvanceLeavesTheScreenWithoutMemory) {
  struct Noting final : ViewController {
    void viewDidDisappear(bool) override { ++disappeared; }
    int disappeared = 0;
  };
  testing::TestEnvironment env;
  const std::shared_ptr<ViewController>& root = env.rootViewController();
  const auto shown = std::make_shared<Noting>();
  prepareDismissalEnd(*shown);
  for (int dismissal = 1; dismissal <= 2; ++dismissal) {
    ASSERT_TRUE(root->present(shown, false));
    env.runUntilIdle();
    testing::armAllocationFailure(AllocationFailure::fromThenOn, 0);
    bool threw = false;
    try {
      root->dismiss(false);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    EventLoop::main().runUntilIdle();
    EXPECT_FALSE(testing::disarmAllocationFailure()) << "the dismissal took memory";
    EXPECT_FALSE(threw);
    EXPECT_EQ(shown->disappeared, dismissal);
    EXPECT_EQ(shown->view()->superview(), nullptr);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(shown->presentingViewController(), nullptr);
  }
}

}  // namespace
}  // namespace QuorvelAds
