#include "QuorvelAds/platform/DynamicValue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace QuorvelAds {
namespace {

void appendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[7];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void appendDouble(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "nan";
    return;
  }
  if (std::isinf(value)) {
    out += value > 0 ? "inf" : "-inf";
    return;
  }
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  out += text;
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void appendDescription(std::string& out, const DynamicValue& value) {
  switch (value.kind()) {
    case DynamicValue::Kind::null: out += "null"; break;
    case DynamicValue::Kind::boolean: out += *value.boolValue() ? "true" : "false"; break;
    case DynamicValue::Kind::int32: out += std::to_string(*value.int32Value()); break;
    case DynamicValue::Kind::int64: out += std::to_string(*value.int64Value()); break;
    case DynamicValue::Kind::real: appendDouble(out, *value.doubleValue()); break;
    case DynamicValue::Kind::string: appendQuoted(out, *value.stringValue()); break;
    case DynamicValue::Kind::uuid: out += value.uuidValue()->uuidString(); break;
    case DynamicValue::Kind::list: {
      out += '[';
      const char* separator = "";
      for (const DynamicValue& element : *value.listValue()) {
        out += separator;
        appendDescription(out, element);
        separator = ", ";
      }
      out += ']';
      break;
    }
    case DynamicValue::Kind::dictionary: {
      out += '{';
      const char* separator = "";
      for (const auto& [key, element] : *value.dictionaryValue()) {
        out += separator;
        appendQuoted(out, key);
        out += ": ";
        appendDescription(out, element);
        separator = ", ";
      }
      out += '}';
      break;
    }
  }
}

}  // namespace

DynamicValue::Dictionary::Dictionary(std::initializer_list<Entry> entries) {
  for (const Entry& entry : entries) set(entry.first, entry.second);
}

void DynamicValue::Dictionary::set(std::string key, DynamicValue value) {
  const auto existing =
      std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.first == key; });
  if (existing != entries_.end()) {
    existing->second = std::move(value);
  } else {
    entries_.emplace_back(std::move(key), std::move(value));
  }
}

bool DynamicValue::Dictionary::remove(std::string_view key) {
  return std::erase_if(entries_, [&](const Entry& entry) { return entry.first == key; }) > 0;
}

const DynamicValue* DynamicValue::Dictionary::find(std::string_view key) const {
  for (const Entry& entry : entries_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

bool DynamicValue::Dictionary::operator==(const Dictionary& other) const { return entries_ == other.entries_; }

namespace {

bool isNonEmptyContainer(const DynamicValue& value) {
  if (const DynamicValue::List* list = value.listValue()) return !list->empty();
  if (const DynamicValue::Dictionary* dictionary = value.dictionaryValue()) return !dictionary->empty();
  return false;
}

}  // namespace

// Lists and dictionaries are copied one level at a time: each copy is made
// whole with null elements first, so that the elements still to copy keep
// their place while the work list holds them.
DynamicValue::DynamicValue(const DynamicValue& other) {
  std::vector<std::pair<const DynamicValue*, DynamicValue*>> pending;
  const auto copy = [&pending](const DynamicValue& source, DynamicValue& target) {
    if (isNonEmptyContainer(source)) {
      pending.emplace_back(&source, &target);
    } else {
      target.storage_ = source.storage_;
    }
  };
  copy(other, *this);
  while (!pending.empty()) {
    const auto [source, target] = pending.back();
    pending.pop_back();
    if (const List* list = source->listValue()) {
      List& elements = target->storage_.emplace<List>(list->size());
      for (std::size_t i = 0; i < list->size(); ++i) copy((*list)[i], elements[i]);
    } else {
      const std::vector<Dictionary::Entry>& entries = source->dictionaryValue()->entries_;
      std::vector<Dictionary::Entry>& copies = target->storage_.emplace<Dictionary>().entries_;
      copies.reserve(entries.size());
      for (const auto& [key, value] : entries) copy(value, copies.emplace_back(key, nullptr).second);
    }
  }
}

DynamicValue& DynamicValue::operator=(const DynamicValue& other) {
  if (this != &other) *this = DynamicValue(other);
  return *this;
}

// Nested lists and dictionaries are taken apart in place, without recursion
// and without memory, since a destructor has no way to report that memory
// ran out. The value being emptied gives up its last element at each step:
// one that holds nothing nested goes at once; a list or dictionary that is
// not empty is entered, its first slot taking the value it was entered from
// (whose freed slot takes that first element), so that the way back is kept
// in the values themselves. A value down to its first slot alone is left for
// what that slot holds: the way back, or, at the top, its only element.
// Every list and dictionary is entered once and left once.
DynamicValue::~DynamicValue() {
  if (!holdsNestedValues()) return;
  DynamicValue current = std::move(*this);
  while (const std::size_t count = current.slotCount()) {
    DynamicValue& last = current.slot(count - 1);
    if (!isNonEmptyContainer(last)) {
      current.dropLastSlot();
    } else if (count == 1) {
      DynamicValue only = std::move(last);
      current = std::move(only);
    } else {
      DynamicValue entered = std::move(last);
      DynamicValue& first = entered.slot(0);
      last = std::move(first);
      first = std::move(current);
      current = std::move(entered);
    }
  }
}

bool DynamicValue::holdsNestedValues() const {
  if (const List* list = listValue()) return std::any_of(list->begin(), list->end(), isNonEmptyContainer);
  if (const Dictionary* dictionary = dictionaryValue()) {
    return std::any_of(dictionary->begin(), dictionary->end(),
                       [](const Dictionary::Entry& entry) { return isNonEmptyContainer(entry.second); });
  }
  return false;
}

std::size_t DynamicValue::slotCount() const {
  if (const List* list = listValue()) return list->size();
  if (const Dictionary* dictionary = dictionaryValue()) return dictionary->size();
  return 0;
}

DynamicValue& DynamicValue::slot(std::size_t index) {
  if (List* list = std::get_if<List>(&storage_)) return (*list)[index];
  return std::get<Dictionary>(storage_).entries_[index].second;
}

void DynamicValue::dropLastSlot() {
  if (List* list = std::get_if<List>(&storage_)) {
    list->pop_back();
  } else {
    std::get<Dictionary>(storage_).entries_.pop_back();
  }
}

bool DynamicValue::operator==(const DynamicValue& other) const { return storage_ == other.storage_; }

std::string DynamicValue::debugDescription() const {
  std::string out;
  appendDescription(out, *this);
  return out;
}

}  // namespace QuorvelAds
