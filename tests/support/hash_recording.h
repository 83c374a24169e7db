// What a message feeds into a hasher, recorded feed by feed: the SDK's hash
// visitor (its rules of what to feed, in which order and at which width) with
// a sink that keeps every feed instead of hashing it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvelAds/platform/protobuf/hash_visitor.h"
#include "QuorvelAds/platform/protobuf/hasher.h"
#include "QuorvelAds/platform/protobuf/message.h"
#include "QuorvelAds/platform/protobuf/unicode.h"

namespace QuorvelAds::testing {

// One feed as the recording sink keeps it.
struct HashFeed {
  enum class Kind : uint8_t { word, int64, int32, byte, string, bytes };
  Kind kind;
  uint64_t value = 0;  // word, int64 (two's complement), int32 (zero-extended bits), byte
  std::string data;    // string (its canonical form), bytes

  bool operator==(const HashFeed&) const = default;
};

class RecordingHashSink {
 public:
  explicit RecordingHashSink(std::vector<HashFeed>& feeds) : feeds_(&feeds) {}

  void word(uint64_t value) { feeds_->push_back({HashFeed::Kind::word, value, {}}); }
  void int64(int64_t value) { feeds_->push_back({HashFeed::Kind::int64, static_cast<uint64_t>(value), {}}); }
  void int32(int32_t value) { feeds_->push_back({HashFeed::Kind::int32, static_cast<uint32_t>(value), {}}); }
  void byte(uint8_t value) { feeds_->push_back({HashFeed::Kind::byte, value, {}}); }
  void string(std::string_view text) {
    protobuf::withCanonicalForm(text, [this](std::string_view canonical) {
      feeds_->push_back({HashFeed::Kind::string, 0, std::string(canonical)});
    });
  }
  void bytes(std::string_view bytes) { feeds_->push_back({HashFeed::Kind::bytes, 0, std::string(bytes)}); }
  void resume(const RecordingHashSink&) {}

 private:
  std::vector<HashFeed>* feeds_;
};

// The feeds of a message of `type`.
inline std::vector<HashFeed> recordedFeeds(const protobuf::MessageTypeInfo& type, const void* message) {
  std::vector<HashFeed> feeds;
  protobuf::walkMessage(type, message, protobuf::HashVisitor(RecordingHashSink(feeds)));
  return feeds;
}

// Feeds `feeds` into `hasher` through its own methods, one by one.
inline void replay(const std::vector<HashFeed>& feeds, protobuf::Hasher& hasher) {
  for (const HashFeed& feed : feeds) {
    switch (feed.kind) {
      case HashFeed::Kind::word: hasher.feedWord(feed.value); break;
      case HashFeed::Kind::int64: hasher.feedInt64(static_cast<int64_t>(feed.value)); break;
      case HashFeed::Kind::int32: hasher.feedInt32(static_cast<int32_t>(static_cast<uint32_t>(feed.value))); break;
      case HashFeed::Kind::byte: hasher.feedByte(static_cast<uint8_t>(feed.value)); break;
      case HashFeed::Kind::string: hasher.feedString(feed.data); break;
      case HashFeed::Kind::bytes: hasher.feedBytes(feed.data); break;
    }
  }
}

// Readable failure messages for feed lists.
inline void PrintTo(const HashFeed& feed, std::ostream* out) {
  static constexpr const char* kKinds[] = {"word", "int64", "int32", "byte", "string", "bytes"};
  *out << kKinds[static_cast<int>(feed.kind)] << '(';
  if (feed.kind == HashFeed::Kind::string || feed.kind == HashFeed::Kind::bytes) {
    *out << '"' << feed.data << '"';
  } else {
    *out << static_cast<int64_t>(feed.value);
  }
  *out << ')';
}

}  // namespace QuorvelAds::testing
