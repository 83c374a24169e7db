// Property lists as the platform keeps them in Info.plist files: a tree of
// strings, integers, reals, booleans, data, arrays and dictionaries, read
// from XML form (XMLPropertyList.h, with expat) or binary form
// (BinaryPropertyList.h) into plain C++ values. Look-ups are typed: asking
// for a string where the file has a number gives nothing. Strings are made
// valid UTF-8 on the way in.
//
// Memory that runs out while a property list is read is reported as such:
// the read throws std::bad_alloc, whichever allocation failed (the
// parser's own, the values', the file's bytes), and is never taken for a
// missing or malformed file, which gives nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace QuorvelAds {

class PlistValue;
using PlistArray = std::vector<PlistValue>;

// A dictionary in the order of the file; keys are unique.
class PlistDictionary {
 public:
  using Entry = std::pair<std::string, PlistValue>;

  // Adds the entry, or replaces the value of an existing key.
  void set(std::string key, PlistValue value);

  const PlistValue* find(std::string_view key) const;

  // Typed look-ups: nothing when the key is absent or holds another type.
  std::optional<std::string> string(std::string_view key) const;
  std::optional<double> number(std::string_view key) const;  // integer or real
  std::optional<std::int64_t> integer(std::string_view key) const;
  std::optional<bool> boolean(std::string_view key) const;
  const PlistArray* array(std::string_view key) const;
  const PlistDictionary* dictionary(std::string_view key) const;

  // Defined where PlistValue is complete (an entry holds one by value).
  std::size_t size() const;
  bool empty() const;
  const Entry* begin() const;
  const Entry* end() const;

 private:
  std::vector<Entry> entries_;
};

class PlistValue {
 public:
  using Data = std::vector<std::uint8_t>;
  // A value of a type the SDK never reads (a date, a keyed-archive UID, a
  // binary null).
  struct Other {
    bool operator==(const Other&) const = default;
  };

  PlistValue() : value_(Other{}) {}
  PlistValue(std::string text) : value_(std::move(text)) {}  // NOLINT: implicit by design
  PlistValue(const char* text) : value_(std::string(text)) {}  // NOLINT
  PlistValue(std::int64_t integer) : value_(integer) {}        // NOLINT
  PlistValue(int integer) : value_(std::int64_t{integer}) {}   // NOLINT
  PlistValue(double real) : value_(real) {}                    // NOLINT
  PlistValue(bool boolean) : value_(boolean) {}                // NOLINT
  PlistValue(PlistArray array) : value_(std::move(array)) {}   // NOLINT
  PlistValue(PlistDictionary dictionary) : value_(std::move(dictionary)) {}  // NOLINT
  PlistValue(Data data) : value_(std::move(data)) {}          // NOLINT

  const std::string* asString() const { return std::get_if<std::string>(&value_); }
  std::optional<double> asNumber() const;
  std::optional<std::int64_t> asInteger() const;
  std::optional<bool> asBoolean() const;
  const PlistArray* asArray() const { return std::get_if<PlistArray>(&value_); }
  const PlistDictionary* asDictionary() const { return std::get_if<PlistDictionary>(&value_); }
  const Data* asData() const { return std::get_if<Data>(&value_); }

 private:
  std::variant<Other, std::string, std::int64_t, double, bool, PlistArray, PlistDictionary, Data> value_;
};

// Containers nested deeper than this are not configuration files: a tree
// deeper than this is refused, which bounds the readers' recursion.
inline constexpr int kPropertyListDepthLimit = 64;

// The property list in `bytes`: binary when it starts with "bplist00", XML
// otherwise; nothing when malformed. Throws std::bad_alloc when memory runs
// out.
std::optional<PlistValue> parsePropertyList(std::span<const std::uint8_t> bytes);

// The property list in the file, read whole; nothing when it is missing,
// unreadable or malformed. Throws std::bad_alloc when memory runs out,
// the system's own included (a file that could not be opened or read for
// want of memory).
std::optional<PlistValue> readPropertyListFile(const std::filesystem::path& file);

}  // namespace QuorvelAds
