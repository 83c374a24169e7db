// The interface through which encoding and sizing walk a message (hashing and
// text rendering walk the field table the same way: field_walk.h). The
// generated `V _traverse(V visitor)` of each message hands the visitor every field that differs from
// its default, in ascending field number, then the unknown-field bytes, and
// returns the visitor. A visitor is a small value, taken and returned by value
// so that its running state (a total, an output position) stays in registers
// for the whole walk. A visitor derives from VisitorBase and overrides what it treats
// specially; the defaults forward repeated fields to the singular case.
//
// The calls a visitor receives:
//   visitSingular(Kind<K>, value, number)          scalar, string, bytes, enum
//   visitRepeated(Kind<K>, List<string>, number)   repeated string or bytes
//   visitPacked(Kind<K>, List<T>, number)          repeated numbers, bools, enums
//   visitMessage(message, number)                  singular sub-message
//   visitRepeatedMessage(List<M>, number)          repeated sub-message
//   visitUnknown(bytes)                            unknown fields, last
#pragma once

#include <cstdint>
#include <string>

#include "QuorvelAds/platform/protobuf/field_kind.h"
#include "QuorvelAds/platform/protobuf/list.h"

namespace QuorvelAds::protobuf {

template <class Derived>
class VisitorBase {
 public:
  template <FieldKind K>
  void visitRepeated(Kind<K> kind, const List<std::string>& values, uint32_t number) {
    for (const std::string& value : values) self().visitSingular(kind, value, number);
  }
  template <FieldKind K, class T>
  void visitPacked(Kind<K> kind, const List<T>& values, uint32_t number) {
    for (const T& value : values) self().visitSingular(kind, value, number);
  }
  template <class M>
  void visitRepeatedMessage(const List<M>& messages, uint32_t number) {
    for (const M& message : messages) self().visitMessage(message, number);
  }

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
};

}  // namespace QuorvelAds::protobuf
