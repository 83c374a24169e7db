#include "QuorvelAds/platform/protobuf/hasher.h"

#include <new>
#include <random>

#define XXH_STATIC_LINKING_ONLY  // the state's layout, so that it can live inside the Hasher
#include <xxhash.h>
#if defined(__x86_64__) && __has_include(<xxh_x86dispatch.h>)
// Replaces XXH3_64bits_update with the library's variant that uses the widest
// vector unit the processor has (chosen once at run time): the same hash,
// computed faster over long inputs.
#include <xxh_x86dispatch.h>
#endif

#include "QuorvelAds/platform/protobuf/unicode.h"

namespace QuorvelAds::protobuf {

uint64_t Hasher::processSeed() {
  static const uint64_t seed = [] {
    std::random_device device;
    return (static_cast<uint64_t>(device()) << 32) ^ device();
  }();
  return seed;
}

Hasher::Hasher() : Hasher(processSeed()) {}
namespace {
static_assert(sizeof(XXH3_state_t) <= 640 && alignof(XXH3_state_t) <= 64);
XXH3_state_t* xxh(unsigned char* storage) { return reinterpret_cast<XXH3_state_t*>(storage); }
}  // namespace

Hasher::Hasher(uint64_t seed) {
  XXH3_state_t* state = new (state_) XXH3_state_t;
  XXH3_INITSTATE(state);
  XXH3_64bits_reset_withSeed(state, seed);
}

void Hasher::feedString(std::string_view text) {
  withCanonicalForm(text, [this](std::string_view canonical) {
    const uint64_t length = canonical.size();
    put(&length, sizeof length);
    putLarge(canonical.data(), canonical.size());
  });
}

void Hasher::feedBytes(std::string_view bytes) {
  const uint64_t length = bytes.size();
  put(&length, sizeof length);
  putLarge(bytes.data(), bytes.size());
}

void Hasher::putLarge(const void* data, size_t size) {
  if (size <= sizeof buffer_ - used_) {
    std::memcpy(buffer_ + used_, data, size);
    used_ += size;
    return;
  }
  flush();
  XXH3_64bits_update(xxh(state_), data, size);
}

unsigned char* Hasher::drainAndHash(unsigned char* cursor, const void* data, size_t size) {
  setCursor(cursor);
  flush();
  XXH3_64bits_update(xxh(state_), data, size);
  return buffer_;
}

void Hasher::flush() {
  XXH3_64bits_update(xxh(state_), buffer_, used_);
  used_ = 0;
}

uint64_t Hasher::finalize() {
  flush();
  return XXH3_64bits_digest(xxh(state_));
}

}  // namespace QuorvelAds::protobuf
