// Names of fields, types and enumeration values as the generated code keeps
// them: all names of a schema file (or of an enumeration) in one block of
// characters, each name an offset and a length in it, so that a table entry
// holds four bytes per name instead of a pointer and a length.
#pragma once

#include <cstdint>
#include <string_view>

namespace QuorvelAds::protobuf {

class NameRef {
 public:
  // The generator keeps offsets below 2^24 and lengths below 256.
  constexpr NameRef(uint32_t offset, uint32_t length) : bits_(offset | (length << 24)) {}

  constexpr std::string_view in(const char* block) const {
    return std::string_view(block + (bits_ & 0xFFFFFF), bits_ >> 24);
  }

 private:
  uint32_t bits_;
};

}  // namespace QuorvelAds::protobuf
