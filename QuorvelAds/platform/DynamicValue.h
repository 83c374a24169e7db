// DynamicValue: a value whose kind is known only at run time, such as the
// message a web page posts to the SDK or a value of an App Store parameter
// dictionary: null, bool, 32-bit or 64-bit integer, double, string, UUID, list,
// or ordered dictionary.
//
// Every kind is kept as it was made: an int32 is not an int64, and a double
// that holds 3.0 is not an integer. The typed accessors answer only for their
// own kind and give none for any other, so that rules which convert between
// kinds (a number as an integer, a list as a list of strings) are written once,
// by whoever needs them, on top of `kind()` and these accessors. Equality
// follows the same rule: values of different kinds are never equal.
//
// A value nested to any depth (a page may post one) is copied and destroyed
// without recursion, so that neither takes stack in proportion to its depth;
// destroying one takes no memory either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "QuorvelAds/QuorvelExport.h"
#include "QuorvelAds/platform/UUID.h"

namespace QuorvelAds {

class QUORVEL_EXPORT DynamicValue {
 public:
  // `real` is a double.
  enum class Kind { null, boolean, int32, int64, real, string, uuid, list, dictionary };

  using List = std::vector<DynamicValue>;

  // String keys in the order they were first set; setting a key again
  // replaces its value in place. Lookup is a linear search: these
  // dictionaries hold a handful of entries. Two dictionaries are equal when
  // they hold the same entries in the same order.
  class Dictionary {
   public:
    using Entry = std::pair<std::string, DynamicValue>;
    using const_iterator = std::vector<Entry>::const_iterator;

    Dictionary() = default;
    // Entries in order; a repeated key keeps its first place and its last value.
    Dictionary(std::initializer_list<Entry> entries);

    void set(std::string key, DynamicValue value);
    // Removes the entry of `key`, keeping the others in order; gives whether
    // there was one.
    bool remove(std::string_view key);
    // The value under `key`, or null when there is none.
    const DynamicValue* find(std::string_view key) const;

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    bool operator==(const Dictionary& other) const;

   private:
    friend class DynamicValue;  // copies and takes apart nested values in place
    std::vector<Entry> entries_;
  };

  DynamicValue() = default;  // null
  DynamicValue(std::nullptr_t) {}
  DynamicValue(bool value) : storage_(value) {}
  DynamicValue(std::int32_t value) : storage_(value) {}
  DynamicValue(std::int64_t value) : storage_(value) {}
  DynamicValue(double value) : storage_(value) {}
  DynamicValue(std::string value) : storage_(std::move(value)) {}
  DynamicValue(const char* value) : storage_(std::string(value)) {}
  DynamicValue(UUID value) : storage_(value) {}
  DynamicValue(List value) : storage_(std::move(value)) {}
  DynamicValue(Dictionary value) : storage_(std::move(value)) {}

  DynamicValue(const DynamicValue& other);
  DynamicValue(DynamicValue&& other) noexcept = default;
  DynamicValue& operator=(const DynamicValue& other);
  DynamicValue& operator=(DynamicValue&& other) noexcept = default;
  ~DynamicValue();

  Kind kind() const { return static_cast<Kind>(storage_.index()); }
  bool isNull() const { return kind() == Kind::null; }

  // The value when it is of that kind; none otherwise.
  std::optional<bool> boolValue() const { return get<bool>(); }
  std::optional<std::int32_t> int32Value() const { return get<std::int32_t>(); }
  std::optional<std::int64_t> int64Value() const { return get<std::int64_t>(); }
  std::optional<double> doubleValue() const { return get<double>(); }
  std::optional<UUID> uuidValue() const { return get<UUID>(); }
  // Borrowed from this value: null when it is of another kind.
  const std::string* stringValue() const { return std::get_if<std::string>(&storage_); }
  const List* listValue() const { return std::get_if<List>(&storage_); }
  const Dictionary* dictionaryValue() const { return std::get_if<Dictionary>(&storage_); }

  bool operator==(const DynamicValue& other) const;

  // One line for logs and test failures, in a JSON-like form: null, true, 7,
  // 2.5, "text" (escaped), a UUID bare, [a, b], {"key": value}. A double
  // always shows a decimal point or exponent, so 3.0 does not read as 3.
  std::string debugDescription() const;

 private:
  template <typename T>
  std::optional<T> get() const {
    if (const T* value = std::get_if<T>(&storage_)) return *value;
    return std::nullopt;
  }

  // Whether this is a list or dictionary holding a list or dictionary that
  // is not empty: only such a value needs taking apart level by level.
  QUORVEL_HIDDEN bool holdsNestedValues() const;
  // The value slots of this list or dictionary (none for any other kind),
  // by position, and the last one's removal: what the destructor walks.
  QUORVEL_HIDDEN std::size_t slotCount() const;
  QUORVEL_HIDDEN DynamicValue& slot(std::size_t index);
  QUORVEL_HIDDEN void dropLastSlot();

  // Alternatives in the order of Kind.
  std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string, UUID, List, Dictionary> storage_;
};

}  // namespace QuorvelAds
