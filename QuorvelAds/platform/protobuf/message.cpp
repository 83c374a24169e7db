/*
 * Encodes a message in two walks over its type: a size walk that fills a size table, then a write
 * walk that reuses those sizes into a buffer of exactly that length, aborting if the two disagree.
 * Decoding is passed to decodeRoot, and emptyString hands out one shared empty string.
 */
#include "QuorvelAds/platform/protobuf/message.h"

#include "QuorvelAds/platform/protobuf/generated_support.h"

#include <cstdio>
#include <cstdlib>

namespace QuorvelAds::protobuf {

std::string debugDescriptionOf(std::string_view typeName, std::string text) {
  std::string out;
  out.reserve(12 + typeName.size() + text.size());
  out += "QuorvelAds.";
  out += typeName;
  out += ":\n";
  out += text;
  return out;
}

void checkWrittenSize(const uint8_t* written, const uint8_t* expectedEnd) {
  if (written != expectedEnd) {
    // The difference is signed, so writing 3 bytes past the computed end prints 3.
    std::fprintf(stderr, "QuorvelAds: encoded size mismatch (%td bytes)\n", written - expectedEnd);
    std::abort();
  }
}

size_t MessageTypeInfo::encodedSize(const void* message) const { return sizeWalk(message, SizeVisitor()).total(); }

std::string MessageTypeInfo::serialize(const void* message) const {
  SizeTable table;
  // The sizes recorded here are reused by the write walk.
  const size_t size = sizeWalk(message, SizeVisitor(&table)).total();
  std::string out(size, '\0');
  // A zero size leaves the empty string and skips the write walk.
  if (size != 0) {
    auto* begin = reinterpret_cast<uint8_t*>(out.data());
    const WriteVisitor writer = writeWalk(message, WriteVisitor(begin, table));
    checkWrittenSize(writer.position(), begin + size);
  }
  return out;
}

DecodeStatus MessageTypeInfo::decode(void* message, std::string_view bytes, const DecodeOptions& options) const {
  return decodeRoot(*this, message, bytes, options);
}

}  // namespace QuorvelAds::protobuf

namespace QuorvelAds::protobuf {

const std::string& emptyString() {
  // Never deleted, so the reference stays usable during static destruction.
  static const std::string* const empty = new std::string();
  return *empty;
}

}  // namespace QuorvelAds::protobuf
