// Lists as the message runtime reads and builds them without knowing their
// element type: a std::vector of sub-messages (whose type the runtime knows
// only by its description) or of enumeration values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QuorvelAds::protobuf {

// The elements of a list: where they start and how many there are.
struct ListView {
  const void* data;
  size_t count;
};

// A std::vector as the three pointers it is made of: its elements, their end
// and the end of its buffer, all null while it has no buffer. Both standard
// libraries the SDK builds with (libstdc++, libc++) lay every std::vector of a
// non-bool element out this way; tests/protobuf checks it against real
// vectors.
struct RawVector {
  char* begin;
  char* end;
  char* capacityEnd;
};
static_assert(sizeof(RawVector) == sizeof(std::vector<int32_t>) && sizeof(RawVector) == sizeof(std::vector<double>));

inline const RawVector& rawVector(const void* list) { return *static_cast<const RawVector*>(list); }
inline RawVector& rawVector(void* list) { return *static_cast<RawVector*>(list); }

// The view of a list whose elements take `elementSize` bytes each.
inline ListView listView(const void* list, size_t elementSize) {
  const RawVector& v = rawVector(list);
  return ListView{v.begin, static_cast<size_t>(v.end - v.begin) / elementSize};
}

}  // namespace QuorvelAds::protobuf
