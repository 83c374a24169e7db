/*
 * Tests Queue, a bounded FIFO that drops its oldest entry when full. dequeueAll returns everything
 * in order and leaves the queue empty. enqueueAll puts entries back behind those queued meanwhile,
 * one at a time under the same capacity rule. A threaded test checks that concurrent producers and
 * a draining consumer see no duplicates, no reordering and no batch over the capacity. range and
 * concat build the expected sequences.
 */
#include "QuorvelAds/core/Queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/bytes.h"

namespace QuorvelAds {
namespace {

// Returns `count` consecutive values starting at `first`; range(2, 20) is 2 through 21.
std::vector<int> range(int first, int count) {
  std::vector<int> values(static_cast<std::size_t>(count));
  std::iota(values.begin(), values.end(), first);
  return values;
}

std::vector<int> concat(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(QueueTest, FullQueueDropsItsOldestEntry) {
  Queue<int> queue(20);
  for (int value : range(1, 21)) queue.enqueue(value);
  EXPECT_EQ(queue.size(), 20u);
  // Enqueuing 21 values into a capacity of 20 drops the value 1.
  EXPECT_EQ(queue.dequeueAll(), range(2, 20));
  EXPECT_EQ(queue.size(), 0u);
  EXPECT_TRUE(queue.dequeueAll().empty());

  // A queue without room keeps nothing.
  Queue<int> none(0);
  // With a capacity of 0, each enqueue is dropped at once.
  none.enqueue(1);
  EXPECT_TRUE(none.dequeueAll().empty());
}

// Entries put back go behind what was queued meanwhile, each obeying the
// capacity rule on its own.
struct PutBackCase {
  const char* name;
  std::vector<int> queuedMeanwhile;
  std::vector<int> putBack;
  std::vector<int> expected;
  friend void PrintTo(const PutBackCase& c, std::ostream* os) { *os << c.name; }
};

class QueuePutBackTest : public ::testing::TestWithParam<PutBackCase> {};

TEST_P(QueuePutBackTest, AppendsInOrderUnderTheCapacity) {
  Queue<int> queue(20);
  for (int value : GetParam().queuedMeanwhile) queue.enqueue(value);
  // The put-back entries go after those already queued, each evicting the oldest entry when the
  // queue is full.
  queue.enqueueAll(GetParam().putBack);
  EXPECT_EQ(queue.dequeueAll(), GetParam().expected);
}

// LongerThanCapacity: 3 queued plus 25 put back is 28 entries, so the newest 20 remain. Those are
// 6 through 25, which pushes out all 3 queued ones.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueuePutBackTest,
    ::testing::Values(PutBackCase{"IntoEmptyQueue", {}, range(1, 10), range(1, 10)},
                      PutBackCase{"BehindRoom", range(100, 5), range(1, 10), concat(range(100, 5), range(1, 10))},
                      // 15 newer entries and 10 returned ones: the newest 10 of
                      // the 15, then the 10.
                      PutBackCase{"PushesOutNewerEntries", range(100, 15), range(1, 10),
                                  concat(range(105, 10), range(1, 10))},
                      PutBackCase{"LongerThanCapacity", range(100, 3), range(1, 25), range(6, 20)}),
    testing::CaseName());

// Producers on several threads and a consumer draining meanwhile: nothing is
// duplicated or reordered, and the queue never holds more than its capacity.
TEST(QueueTest, ConcurrentProducersAndConsumerKeepOrderAndBound) {
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 2000;
  Queue<int> queue(20);
  std::atomic<int> running{kProducers};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kPerProducer; ++i) queue.enqueue(p * kPerProducer + i);
      running.fetch_sub(1);
    });
  }
  std::vector<int> drained;
  bool withinCapacity = true;
  while (true) {
    // Reading the counter before draining matters: if it was 0, every enqueue had already
    // happened, so this last dequeueAll collects the rest.
    const bool last = running.load() == 0;
    const std::vector<int> batch = queue.dequeueAll();
    // A batch larger than maxSize would mean the queue held more than its capacity.
    withinCapacity = withinCapacity && batch.size() <= queue.maxSize();
    drained.insert(drained.end(), batch.begin(), batch.end());
    if (last) break;
  }
  for (std::thread& producer : producers) producer.join();

  EXPECT_TRUE(withinCapacity);
  std::vector<int> lastOf(kProducers, -1);
  for (int value : drained) {
    // Each value encodes its producer as value / kPerProducer. Overflow may drop entries, but each
    // producer's values must still strictly increase in the drained order.
    const int producer = value / kPerProducer;
    EXPECT_GT(value, lastOf[static_cast<std::size_t>(producer)]) << "duplicated or reordered";
    lastOf[static_cast<std::size_t>(producer)] = value;
  }
}

}  // namespace
}  // namespace QuorvelAds
