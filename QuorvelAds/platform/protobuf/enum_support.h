// Open enumerations. A generated enumeration is an `enum class E : int32_t`
// valued by wire number, so every 32-bit number is a value of it: a declared
// value, or the UNRECOGNIZED value carrying that number. Its traits
// (`EnumTraits<E>`, generated) list the declared values in declaration order,
// which need not be number order; the functions here derive every conversion
// from that one table.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "QuorvelAds/platform/protobuf/name_ref.h"

namespace QuorvelAds::protobuf {

// A declared value, its names in the block of names of its enumeration.
struct EnumValueInfo {
  int32_t number;
  NameRef protoName;   // UPPER_SNAKE, as the schema declares it
  NameRef memberName;  // lowerCamel, the value's name in code and its display text
};

// Specialised by the generated code for every enumeration E:
//   static constexpr std::string_view typeName;     // "Tolvar_SDKError.Reason"
//   static constexpr std::string_view protoName;    // "tolvar.SDKError.Reason"
//   static constexpr char names[];                  // the block of the values' names
//   static constexpr std::array<EnumValueInfo, N> values;  // declaration order
template <class E>
struct EnumTraits;

template <class E>
concept GeneratedEnum = std::is_enum_v<E> && requires { EnumTraits<E>::values; };

namespace detail {

template <class E>
constexpr size_t enumCount = EnumTraits<E>::values.size();

// True when the declared numbers are exactly 0 .. N-1 in declaration order, so
// that a number is its own position.
template <class E>
constexpr bool enumIsDense = [] {
  for (size_t i = 0; i < enumCount<E>; ++i) {
    if (EnumTraits<E>::values[i].number != static_cast<int32_t>(i)) return false;
  }
  return true;
}();

struct NumberPosition {
  int32_t number;
  uint32_t position;
};

// Declared numbers in ascending order with their positions, for the binary
// search of sparse or out-of-order enumerations.
template <class E>
constexpr auto enumByNumber = [] {
  std::array<NumberPosition, enumCount<E>> table{};
  for (size_t i = 0; i < enumCount<E>; ++i) {
    table[i] = {EnumTraits<E>::values[i].number, static_cast<uint32_t>(i)};
  }
  std::sort(table.begin(), table.end(), [](const NumberPosition& a, const NumberPosition& b) { return a.number < b.number; });
  return table;
}();

template <class E>
constexpr auto enumAllCases = [] {
  std::array<E, enumCount<E>> cases{};
  for (size_t i = 0; i < enumCount<E>; ++i) cases[i] = static_cast<E>(EnumTraits<E>::values[i].number);
  return cases;
}();

}  // namespace detail

// The wire number of a value (the declared number, or the one it carries).
template <GeneratedEnum E>
constexpr int32_t enumNumber(E value) {
  return static_cast<int32_t>(value);
}

// The value of a number; never fails. A number wider than 32 bits keeps its
// low 32 bits as a signed number, as the wire format reads it.
template <GeneratedEnum E>
constexpr E enumFromNumber(int64_t number) {
  return static_cast<E>(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(number))));
}

// The default value: the first declared, whose number is 0.
template <GeneratedEnum E>
constexpr E enumDefault() {
  return static_cast<E>(EnumTraits<E>::values[0].number);
}

// The declaration position of a declared value; none for UNRECOGNIZED.
template <GeneratedEnum E>
constexpr std::optional<size_t> enumPosition(E value) {
  const int32_t number = enumNumber(value);
  if constexpr (detail::enumIsDense<E>) {
    // One unsigned comparison: every negative number is out of range.
    if (static_cast<uint32_t>(number) < detail::enumCount<E>) return static_cast<size_t>(number);
    return std::nullopt;
  } else {
    const auto& table = detail::enumByNumber<E>;
    const auto it = std::lower_bound(table.begin(), table.end(), number,
                                     [](const detail::NumberPosition& entry, int32_t n) { return entry.number < n; });
    if (it != table.end() && it->number == number) return it->position;
    return std::nullopt;
  }
}

template <GeneratedEnum E>
constexpr bool enumIsDeclared(E value) {
  return enumPosition(value).has_value();
}

// The declared value at a declaration position. Positions come from the code
// itself; one past the declared values gives the default value.
template <GeneratedEnum E>
constexpr E enumFromPosition(size_t position) {
  if (position >= detail::enumCount<E>) return enumDefault<E>();
  return static_cast<E>(EnumTraits<E>::values[position].number);
}

// Every declared value, in declaration order (UNRECOGNIZED is never listed).
template <GeneratedEnum E>
constexpr std::span<const E> enumAllCases() {
  return detail::enumAllCases<E>;
}

// The proto value name ("HTML_VIDEO"); empty for UNRECOGNIZED.
template <GeneratedEnum E>
constexpr std::string_view enumProtoName(E value) {
  const auto position = enumPosition(value);
  return position ? EnumTraits<E>::values[*position].protoName.in(EnumTraits<E>::names) : std::string_view();
}

// The member name ("htmlVideo"); empty for UNRECOGNIZED.
template <GeneratedEnum E>
constexpr std::string_view enumMemberName(E value) {
  const auto position = enumPosition(value);
  return position ? EnumTraits<E>::values[*position].memberName.in(EnumTraits<E>::names) : std::string_view();
}

// The text the SDK writes into logs and error messages: the member name of a
// declared value, "UNRECOGNIZED(n)" for any other number (whose member name
// is empty).
std::string displayTextOf(std::string_view memberName, int32_t number);
template <GeneratedEnum E>
std::string enumDisplayText(E value) {
  return displayTextOf(enumMemberName(value), enumNumber(value));
}

// The declared value of a proto value name, as text readers need it.
template <GeneratedEnum E>
constexpr std::optional<E> enumFromProtoName(std::string_view name) {
  for (const EnumValueInfo& info : EnumTraits<E>::values) {
    if (info.protoName.in(EnumTraits<E>::names) == name) return static_cast<E>(info.number);
  }
  return std::nullopt;
}

// An enumeration type at run time, for code that handles every enumeration
// of a schema alike.
struct EnumTypeInfo {
  std::string_view typeName;
  std::string_view protoName;
  const char* names;                      // the block of the values' names
  std::span<const EnumValueInfo> values;  // declaration order

  // The proto name of a number; empty when no value is declared with it.
  constexpr std::string_view protoNameOf(int32_t number) const {
    for (const EnumValueInfo& value : values) {
      if (value.number == number) return value.protoName.in(names);
    }
    return {};
  }
};

template <GeneratedEnum E>
constexpr EnumTypeInfo enumTypeInfoOf() {
  static_assert(sizeof(E) == sizeof(int32_t));
  return EnumTypeInfo{EnumTraits<E>::typeName, EnumTraits<E>::protoName, EnumTraits<E>::names, EnumTraits<E>::values};
}

// One description per enumeration, which message type descriptions point to.
template <GeneratedEnum E>
inline constexpr EnumTypeInfo enumTypeInfo = enumTypeInfoOf<E>();

}  // namespace QuorvelAds::protobuf
