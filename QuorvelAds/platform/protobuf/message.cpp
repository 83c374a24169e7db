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

const void* MessageTypeInfo::defaultInstance() const {
  if (const void* value = defaultValue.load(std::memory_order_acquire)) return value;
  void* fresh = make();
  const void* expected = nullptr;
  if (defaultValue.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) return fresh;
  destroy(fresh);  // another thread made it first
  return expected;
}

void checkWrittenSize(const uint8_t* written, const uint8_t* expectedEnd) {
  if (written != expectedEnd) {
    std::fprintf(stderr, "QuorvelAds: encoded size mismatch (%td bytes)\n", written - expectedEnd);
    std::abort();
  }
}

}  // namespace QuorvelAds::protobuf

namespace QuorvelAds::protobuf {

const std::string& emptyString() {
  static const std::string* const empty = new std::string();
  return *empty;
}

std::string copied(const std::string& value) { return value; }
std::vector<std::string> copied(const std::vector<std::string>& values) { return values; }

}  // namespace QuorvelAds::protobuf
