// What a message feeds into a hasher, recorded feed by feed, and short
// constructors for the expected feeds.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvelAds/platform/protobuf/message.h"
#include "support/hash_recording.h"

namespace QuorvelAds::testing {

inline HashFeed word(uint64_t v) { return {HashFeed::Kind::word, v, {}}; }
inline HashFeed int64(int64_t v) { return {HashFeed::Kind::int64, static_cast<uint64_t>(v), {}}; }
inline HashFeed int32(int32_t v) { return {HashFeed::Kind::int32, static_cast<uint32_t>(v), {}}; }
inline HashFeed byte(uint8_t v) { return {HashFeed::Kind::byte, v, {}}; }
inline HashFeed text(std::string v) { return {HashFeed::Kind::string, 0, std::move(v)}; }
inline HashFeed bytes(std::string v) { return {HashFeed::Kind::bytes, 0, std::move(v)}; }
// A double as the hasher takes it: its bit pattern as a 64-bit integer.
inline HashFeed doubleBits(double v) { return int64(static_cast<int64_t>(std::bit_cast<uint64_t>(v))); }

template <class M>
std::vector<HashFeed> feedsOf(const M& message) {
  return recordedFeeds(M::typeInfo(), &message);
}

inline std::vector<HashFeed> feedsOf(const protobuf::AnyMessage& message) {
  return recordedFeeds(message.type(), message.value());
}

// A table row: what a value built in code feeds, and what it must feed.
struct FeedExample {
  std::string_view name;
  std::function<std::vector<HashFeed>()> feeds;
  std::vector<HashFeed> expected;
};

inline void checkFeedExamples(std::span<const FeedExample> examples) {
  for (const FeedExample& example : examples) {
    SCOPED_TRACE(example.name);
    EXPECT_EQ(example.feeds(), example.expected);
  }
}

}  // namespace QuorvelAds::testing
