// The streaming hasher that messages feed. XXH3-64 seeded once per process
// from random bytes (hash values differ from run to run and are never stored
// or sent), or with a seed the caller gives. Feeds go through a small buffer so
// that the many tiny feeds of a message cost a copy each, not a call into
// the hash library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "QuorvelAds/platform/protobuf/enum_support.h"

namespace QuorvelAds::protobuf {

class Hasher {
 public:
  // Seeded with the process's seed.
  Hasher();
  explicit Hasher(uint64_t seed);
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  // A machine word: field numbers, counts, enumeration numbers.
  void feedWord(uint64_t value) { put(&value, sizeof value); }
  void feedInt64(int64_t value) { put(&value, sizeof value); }
  void feedInt32(int32_t value) { put(&value, sizeof value); }
  void feedByte(uint8_t value) { put(&value, sizeof value); }
  // Text, fed in its canonical composed form so that canonically equivalent
  // strings feed alike; its length goes first so that feeds cannot run together.
  void feedString(std::string_view text);
  // A byte string, length first.
  void feedBytes(std::string_view bytes);

  // The hash of everything fed so far.
  uint64_t finalize();

  // The process's seed, drawn from random bytes on first use.
  static uint64_t processSeed();

 private:
  friend class BufferedHashSink;

  // BufferedHashSink writes feeds straight into the buffer through a cursor
  // it carries by value (so that it stays in a register while a message is
  // walked), and hands it back here.
  unsigned char* cursor() { return buffer_ + used_; }
  void setCursor(unsigned char* cursor) { used_ = static_cast<size_t>(cursor - buffer_); }
  unsigned char* bufferEnd() { return buffer_ + sizeof buffer_; }
  // Hashes the buffer up to `cursor`; returns the emptied buffer's start.
  unsigned char* drain(unsigned char* cursor) {
    setCursor(cursor);
    flush();
    return buffer_;
  }
  // Hashes `data` after the buffer up to `cursor`; returns the emptied
  // buffer's start.
  unsigned char* drainAndHash(unsigned char* cursor, const void* data, size_t size);

  void put(const void* data, size_t size) {
    if (used_ + size > sizeof buffer_) [[unlikely]] flush();
    std::memcpy(buffer_ + used_, data, size);
    used_ += size;
  }
  void putLarge(const void* data, size_t size);
  void flush();

  // The XXH3 streaming state, kept opaque so that this header does not expose
  // the hash library; hasher.cpp checks that it fits.
  alignas(64) unsigned char state_[640];
  unsigned char buffer_[1024];  // long enough that the hash library reads most of it in place
  size_t used_ = 0;
};

// The hash value of an enumeration value: its number as one word.
template <GeneratedEnum E>
uint64_t enumHashValue(E value, uint64_t seed = Hasher::processSeed()) {
  Hasher hasher(seed);
  hasher.feedWord(static_cast<uint64_t>(static_cast<int64_t>(enumNumber(value))));
  return hasher.finalize();
}

}  // namespace QuorvelAds::protobuf
