// Tables of wire examples. A built example is a value made in code and the
// bytes it must encode to; the bytes must also read back to an equal value
// that encodes to them again. A re-encoded example is input bytes and the
// bytes the decoded value writes (declared fields by number, then the
// undeclared records as they came).
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "QuorvelAds/platform/protobuf/message.h"

namespace QuorvelAds::testing {

struct BuiltExample {
  std::string_view name;
  std::function<protobuf::AnyMessage()> build;
  std::string_view hex;
};

struct ReencodedExample {
  std::string_view name;
  const protobuf::MessageTypeInfo* type;
  std::string_view input;
  std::string_view output;
};

// A value of a generated type, held with its type erased.
template <class M>
protobuf::AnyMessage erased(const M& message) {
  protobuf::AnyMessage any(M::typeInfo());
  *static_cast<M*>(any.value()) = message;
  return any;
}

void checkBuiltExamples(std::span<const BuiltExample> examples);
void checkReencodedExamples(std::span<const ReencodedExample> examples);

}  // namespace QuorvelAds::testing
