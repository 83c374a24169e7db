#include "QuorvelAds/platform/PropertyList.h"

#include <string>

#include "QuorvelAds/platform/BinaryPropertyList.h"
#include "QuorvelAds/platform/WholeFile.h"
#include "QuorvelAds/platform/XMLPropertyList.h"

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

std::optional<PlistValue> parsePropertyList(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  return isBinaryPropertyList(bytes) ? parseBinaryPropertyList(bytes) : parseXMLPropertyList(bytes);
}

std::optional<PlistValue> readPropertyListFile(const std::filesystem::path& file) {
  const std::optional<std::string> contents = readWholeFile(file);
  if (!contents) return std::nullopt;
  return parsePropertyList(
      std::span(reinterpret_cast<const std::uint8_t*>(contents->data()), contents->size()));
}

}  // namespace QuorvelAds
