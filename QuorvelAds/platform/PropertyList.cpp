/*
 * Reads property lists from bytes or from a size-bounded file, picking the binary or XML reader by
 * the bytes' start, and gives typed look-ups into the resulting tree. PlistDictionary keeps two
 * things in step: entries_ in the file's order, and byKey_, which lists those entries' positions
 * sorted by compareKeys. Every constructor and set() rebuilds or extends byKey_ so that it holds
 * exactly one slot per entry. find() either scans a small dictionary or binary-searches byKey_,
 * and each typed accessor goes through find() and then PlistValue's matching as* accessor.
 */
#include "QuorvelAds/platform/PropertyList.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>

#include "QuorvelAds/platform/BinaryPropertyList.h"
#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/WholeFile.h"
#include "QuorvelAds/platform/XMLPropertyList.h"

namespace QuorvelAds {

namespace {

// The index's order of keys: by length, then by bytes, so that most
// comparisons of a look-up end at the lengths.
int compareKeys(std::string_view a, std::string_view b) {
  // For example, "zz" sorts before "aaa" because it is shorter, whatever its bytes.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

// Up to this many entries, a look-up scans them in order, which takes
// fewer instructions than the index's search: the app's settings are read
// from its Info.plist at every ad request.
constexpr std::size_t kScannedEntries = 16;

// Positions are stored as std::uint32_t, so a larger count is refused before any index is built.
void checkIndexable(std::size_t entries) {
  if (entries > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("too many dictionary entries");
}

}  // namespace

// Duplicate keys are removed after a first indexing. Because index() breaks ties by position, each
// key's run in byKey_ goes from its first position in the file to its last.
PlistDictionary::PlistDictionary(std::vector<Entry> entries) : entries_(std::move(entries)) {
  index();
  // Entries of one key lie together in the index, by position.
  const std::size_t count = entries_.size();
  const auto sameKey = [&](std::size_t i) { return entries_[byKey_[i - 1]].first == entries_[byKey_[i]].first; };
  std::size_t at = 1;
  while (at < count && !sameKey(at)) ++at;
  // No two neighbours in the index share a key, so the index already built is kept and nothing
  // more is allocated.
  if (at >= count) return;
  // Example: a=1, b=2, a=3 gives the index [0, 2, 1]. In the run for a, position 2 is marked
  // repeated and entry 0 takes the value 3.
  std::vector<bool> repeated(count);
  for (std::size_t first = 0; first < count;) {
    std::size_t last = first;
    while (last + 1 < count && sameKey(last + 1)) repeated[byKey_[++last]] = true;
    if (last != first) entries_[byKey_[first]].second = std::move(entries_[byKey_[last]].second);
    first = last + 1;
  }
  // Drops the marked entries while keeping the rest in file order, so the result is a=3, b=2.
  std::size_t kept = 0;
  for (std::size_t position = 0; position < count; ++position) {
    if (repeated[position]) continue;
    if (kept != position) entries_[kept] = std::move(entries_[position]);
    ++kept;
  }
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kept), entries_.end());
  // Compaction moved entries to new positions, so the old index no longer points at them.
  index();
}

// The index array is copied by hand because unique_ptr does not copy. An empty source has a null
// index, which stays null here.
PlistDictionary::PlistDictionary(const PlistDictionary& other) : entries_(other.entries_) {
  if (other.byKey_) {
    byKey_ = std::make_unique_for_overwrite<std::uint32_t[]>(entries_.size());
    std::copy_n(other.byKey_.get(), entries_.size(), byKey_.get());
  }
}

PlistDictionary& PlistDictionary::operator=(const PlistDictionary& other) {
  // The copy is made in full before the move-assignment, so if copying throws, *this is left
  // unchanged.
  if (this != &other) *this = PlistDictionary(other);
  return *this;
}

PlistDictionary::PlistDictionary(PlistDictionary&&) noexcept = default;
PlistDictionary& PlistDictionary::operator=(PlistDictionary&&) noexcept = default;
PlistDictionary::~PlistDictionary() = default;

void PlistDictionary::index() {
  const std::size_t count = entries_.size();
  checkIndexable(count);
  // An empty dictionary has a null index; lowerBound then searches the empty range at null.
  if (count == 0) {
    byKey_.reset();
    return;
  }
  auto positions = std::make_unique_for_overwrite<std::uint32_t[]>(count);
  std::iota(positions.get(), positions.get() + count, std::uint32_t{0});
  std::sort(positions.get(), positions.get() + count, [&](std::uint32_t a, std::uint32_t b) {
    const int order = compareKeys(entries_[a].first, entries_[b].first);
    // Equal keys are ordered by position; the constructor relies on this to know which occurrence
    // came first and which came last.
    return order < 0 || (order == 0 && a < b);
  });
  byKey_ = std::move(positions);
}

// Returns the first slot whose key is not less than `key`, or the index's end.
const std::uint32_t* PlistDictionary::lowerBound(std::string_view key) const {
  return std::lower_bound(byKey_.get(), byKey_.get() + entries_.size(), key,
                          [&](std::uint32_t position, std::string_view wanted) {
                            return compareKeys(entries_[position].first, wanted) < 0;
                          });
}

// An existing key keeps its place in the file order and only its value changes.
void PlistDictionary::set(std::string key, PlistValue value) {
  const std::uint32_t* const at = lowerBound(key);
  const std::size_t count = entries_.size();
  const std::uint32_t* const indexEnd = byKey_.get() + count;
  if (at != indexEnd && entries_[*at].first == key) {
    entries_[*at].second = std::move(value);
    return;
  }
  // What may fail comes first, so that a failure changes nothing.
  checkIndexable(count + 1);
  // The index lives apart from entries_, so `at` still points into the old index after
  // emplace_back. The new entry's position, count, is placed at `at`. Example: with keys "b" and
  // "cc", setting "a" gives the index [2, 0, 1].
  auto positions = std::make_unique_for_overwrite<std::uint32_t[]>(count + 1);
  entries_.emplace_back(std::move(key), std::move(value));
  std::uint32_t* const placed = std::copy(static_cast<const std::uint32_t*>(byKey_.get()), at, positions.get());
  *placed = static_cast<std::uint32_t>(count);
  std::copy(at, indexEnd, placed + 1);
  byKey_ = std::move(positions);
}

std::size_t PlistDictionary::size() const { return entries_.size(); }

bool PlistDictionary::empty() const { return entries_.empty(); }

const PlistDictionary::Entry* PlistDictionary::begin() const { return entries_.data(); }

const PlistDictionary::Entry* PlistDictionary::end() const { return entries_.data() + entries_.size(); }

const PlistValue* PlistDictionary::find(std::string_view key) const {
  // Keys are unique, so the first match in the scan is the only one.
  if (entries_.size() <= kScannedEntries) {
    for (const Entry& entry : entries_) {
      if (entry.first == key) return &entry.second;
    }
    return nullptr;
  }
  const std::uint32_t* const at = lowerBound(key);
  // Not found when the search runs off the index or stops at a different key.
  if (at == byKey_.get() + entries_.size() || entries_[*at].first != key) return nullptr;
  return &entries_[*at].second;
}

// Returns a copy of the string, not a view into the dictionary.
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
  // An integer counts as a number: 3 gives 3.0.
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
  // Empty input gives nothing without reaching either reader.
  if (bytes.empty()) return std::nullopt;
  return isBinaryPropertyList(bytes) ? parseBinaryPropertyList(bytes) : parseXMLPropertyList(bytes);
}

PlistFile readPropertyListFile(const std::filesystem::path& file) {
  const BoundedFile read = readBoundedRegularFile(file, kPropertyListFileByteLimit);
  // Only a whole, regular file within the limit reaches the parser; every other outcome maps to
  // its own state with no root.
  switch (read.outcome) {
    case BoundedFileRead::missing: return {PlistFileState::missing, std::nullopt};
    case BoundedFileRead::notRegularFile: return {PlistFileState::notRegularFile, std::nullopt};
    case BoundedFileRead::tooLarge: return {PlistFileState::tooLarge, std::nullopt};
    case BoundedFileRead::read: break;
  }
  std::optional<PlistValue> root =
      parsePropertyList(std::span(reinterpret_cast<const std::uint8_t*>(read.contents.data()), read.contents.size()));
  if (!root) return {PlistFileState::malformed, std::nullopt};
  return {PlistFileState::read, std::move(root)};
}

std::string plistFileStateText(PlistFileState state) {
  switch (state) {
    case PlistFileState::read: break;
    case PlistFileState::missing: return "is missing";
    case PlistFileState::notRegularFile: return "is not a regular file";
    // Example: with kPropertyListFileByteLimit at 4194304, this gives "is larger than 4194304
    // bytes".
    case PlistFileState::tooLarge: return "is larger than " + std::to_string(kPropertyListFileByteLimit) + " bytes";
    case PlistFileState::malformed: return "is malformed";
  }
  // Reached only by `read`, which breaks out of the switch.
  return "";
}

}  // namespace QuorvelAds
