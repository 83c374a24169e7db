#include "QuorvelAds/platform/PropertyList.h"

#include <plist/plist.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>

#include "QuorvelAds/platform/protobuf/unicode.h"

namespace QuorvelAds {

void PlistDictionary::set(std::string key, PlistValue value) {
  for (Entry& entry : entries_) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::move(key), std::move(value));
}

std::size_t PlistDictionary::size() const { return entries_.size(); }

bool PlistDictionary::empty() const { return entries_.empty(); }

const PlistDictionary::Entry* PlistDictionary::begin() const { return entries_.data(); }

const PlistDictionary::Entry* PlistDictionary::end() const { return entries_.data() + entries_.size(); }

const PlistValue* PlistDictionary::find(std::string_view key) const {
  for (const Entry& entry : entries_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

std::optional<std::string> PlistDictionary::string(std::string_view key) const {
  const PlistValue* value = find(key);
  if (value == nullptr || value->asString() == nullptr) return std::nullopt;
  return *value->asString();
}

std::optional<double> PlistDictionary::number(std::string_view key) const {
  const PlistValue* value = find(key);
  return value != nullptr ? value->asNumber() : std::nullopt;
}

std::optional<std::int64_t> PlistDictionary::integer(std::string_view key) const {
  const PlistValue* value = find(key);
  return value != nullptr ? value->asInteger() : std::nullopt;
}

std::optional<bool> PlistDictionary::boolean(std::string_view key) const {
  const PlistValue* value = find(key);
  return value != nullptr ? value->asBoolean() : std::nullopt;
}

const PlistArray* PlistDictionary::array(std::string_view key) const {
  const PlistValue* value = find(key);
  return value != nullptr ? value->asArray() : nullptr;
}

const PlistDictionary* PlistDictionary::dictionary(std::string_view key) const {
  const PlistValue* value = find(key);
  return value != nullptr ? value->asDictionary() : nullptr;
}

std::optional<double> PlistValue::asNumber() const {
  if (const auto* integer = std::get_if<std::int64_t>(&value_)) return static_cast<double>(*integer);
  if (const auto* real = std::get_if<double>(&value_)) return *real;
  return std::nullopt;
}

std::optional<std::int64_t> PlistValue::asInteger() const {
  if (const auto* integer = std::get_if<std::int64_t>(&value_)) return *integer;
  return std::nullopt;
}

std::optional<bool> PlistValue::asBoolean() const {
  if (const auto* boolean = std::get_if<bool>(&value_)) return *boolean;
  return std::nullopt;
}

namespace {

// Deeper trees are not configuration files; refusing them bounds recursion.
constexpr int kMaximumDepth = 64;

struct PlistDeleter {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistNode = std::unique_ptr<void, PlistDeleter>;

std::optional<PlistValue> convert(plist_t node, int depth) {
  if (depth > kMaximumDepth) return std::nullopt;
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      std::uint8_t value = 0;
      plist_get_bool_val(node, &value);
      return PlistValue(value != 0);
    }
    case PLIST_UINT: {
      // libplist keeps every integer in 64 bits; negative ones are stored in
      // two's complement.
      std::uint64_t value = 0;
      plist_get_uint_val(node, &value);
      return PlistValue(static_cast<std::int64_t>(value));
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      return PlistValue(value);
    }
    case PLIST_STRING: {
      std::uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      if (text == nullptr) return PlistValue(std::string());
      return PlistValue(protobuf::makeValidUTF8(std::string_view(text, length)));
    }
    case PLIST_DATA: {
      std::uint64_t length = 0;
      const char* bytes = plist_get_data_ptr(node, &length);
      const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes);
      return PlistValue(PlistValue::Data(begin, begin + (bytes != nullptr ? length : 0)));
    }
    case PLIST_ARRAY: {
      PlistArray array;
      const std::uint32_t count = plist_array_get_size(node);
      array.reserve(count);
      for (std::uint32_t i = 0; i < count; ++i) {
        std::optional<PlistValue> item = convert(plist_array_get_item(node, i), depth + 1);
        if (!item) return std::nullopt;
        array.push_back(std::move(*item));
      }
      return PlistValue(std::move(array));
    }
    case PLIST_DICT: {
      PlistDictionary dictionary;
      plist_dict_iter iterator = nullptr;
      plist_dict_new_iter(node, &iterator);
      const std::unique_ptr<void, decltype(&std::free)> iteratorOwner(iterator, &std::free);
      while (true) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iterator, &key, &item);
        const std::unique_ptr<char, decltype(&std::free)> keyOwner(key, &std::free);
        if (item == nullptr) break;
        std::optional<PlistValue> value = convert(item, depth + 1);
        if (!value) return std::nullopt;
        dictionary.set(protobuf::makeValidUTF8(key != nullptr ? key : ""), std::move(*value));
      }
      return PlistValue(std::move(dictionary));
    }
    default:
      return PlistValue();
  }
}

}  // namespace

std::optional<PlistValue> parsePropertyList(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  plist_t root = nullptr;
  plist_from_memory(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &root);
  if (root == nullptr) return std::nullopt;
  const PlistNode owner(root);
  return convert(root, 0);
}

std::optional<PlistValue> readPropertyListFile(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) return std::nullopt;
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  if (stream.bad()) return std::nullopt;
  return parsePropertyList(bytes);
}

}  // namespace QuorvelAds
