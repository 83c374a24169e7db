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
#include <memory>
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

// A dictionary in the order of the file; keys are unique. Its entries lie
// in the file's order, and beside them one index of their positions sorted
// by key (by length, then bytes), so that a look-up takes log n
// comparisons and a dictionary of n entries is made in n log n, at four
// bytes an entry.
class PlistDictionary {
 public:
  using Entry = std::pair<std::string, PlistValue>;

  PlistDictionary() = default;
  // The entries in their order; of a key that comes more than once, the
  // first place is kept with the last value (as set() would leave them).
  // Throws std::length_error past 2^32 - 1 entries.
  explicit PlistDictionary(std::vector<Entry> entries);
  PlistDictionary(const PlistDictionary& other);
  PlistDictionary& operator=(const PlistDictionary& other);
  PlistDictionary(PlistDictionary&& other) noexcept;
  PlistDictionary& operator=(PlistDictionary&& other) noexcept;
  ~PlistDictionary();

  // Adds the entry at the end, or replaces the value of an existing key.
  // Takes time linear in the entries: for a few changes to a dictionary
  // read, not to build one.
  void set(std::string key, PlistValue value);

  // The value under `key`: a search of the index, or a scan of a dictionary
  // of a few entries, which costs less.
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
  // Where `key` is, or would go, in the index.
  const std::uint32_t* lowerBound(std::string_view key) const;
  void index();

  std::vector<Entry> entries_;
  // The positions of entries_, sorted by key; as many as the entries.
  std::unique_ptr<std::uint32_t[]> byKey_;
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
  PlistDictionary* asDictionary() { return std::get_if<PlistDictionary>(&value_); }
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

// What a property-list file was found to be, the system willing.
enum class PlistFileState {
  read,            // read whole, and well-formed
  missing,         // no such file
  notRegularFile,  // a FIFO, a directory, a device, a socket: refused unread
  tooLarge,        // more than kPropertyListFileByteLimit bytes: refused unread
  malformed,       // read whole, and refused
};

struct PlistFile {
  PlistFileState state = PlistFileState::missing;
  std::optional<PlistValue> root;  // when read
};

// The property list in `file`, which is read only when it is a regular file
// of at most kPropertyListFileByteLimit bytes (InputLimits.h), opened without
// blocking (readBoundedRegularFile, WholeFile.h): a FIFO or a link to a
// device is refused at once. Only "no such file" makes it missing. Every
// other failure of the system throws std::system_error, naming the call
// and the file; memory that runs out, the system's own included, throws
// std::bad_alloc.
PlistFile readPropertyListFile(const std::filesystem::path& file);

// What `state` says of a file, to follow its name: "is missing", "is not a
// regular file", "is larger than 4194304 bytes", "is malformed"; empty for
// a file read.
std::string plistFileStateText(PlistFileState state);

}  // namespace QuorvelAds
