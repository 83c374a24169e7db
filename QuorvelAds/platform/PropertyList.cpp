#include "QuorvelAds/platform/PropertyList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "QuorvelAds/platform/BinaryPropertyList.h"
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

namespace {

// Closes the descriptor it holds, however the read ends.
class PlistFileDescriptor {
 public:
  explicit PlistFileDescriptor(int descriptor) : descriptor_(descriptor) {}
  ~PlistFileDescriptor() { close(descriptor_); }
  PlistFileDescriptor(const PlistFileDescriptor&) = delete;
  PlistFileDescriptor& operator=(const PlistFileDescriptor&) = delete;
  int get() const { return descriptor_; }

 private:
  int descriptor_;
};

// The whole contents of `file`; nothing when it cannot be opened or read.
// Memory that the system lacked to open or read it is memory that ran out.
std::optional<std::vector<std::uint8_t>> readWholePlistFile(const std::filesystem::path& file) {
  int opened = -1;
  do {
    opened = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) {
    if (errno == ENOMEM) throw std::bad_alloc();
    return std::nullopt;
  }
  const PlistFileDescriptor descriptor(opened);
  // Room for the file as it is now and a byte more, so that the read that
  // finds its end needs no more.
  std::size_t room = 4096;
  struct stat status {};
  if (fstat(descriptor.get(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    room = static_cast<std::size_t>(status.st_size) + 1;
  }
  std::vector<std::uint8_t> bytes;
  std::size_t filled = 0;
  while (true) {
    if (filled == bytes.size()) bytes.resize(filled + std::max(room, filled));
    const ssize_t got = read(descriptor.get(), bytes.data() + filled, bytes.size() - filled);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got == 0) {
      bytes.resize(filled);
      return bytes;
    } else if (errno == ENOMEM) {
      throw std::bad_alloc();
    } else if (errno != EINTR) {
      return std::nullopt;
    }
  }
}

}  // namespace

std::optional<PlistValue> parsePropertyList(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  return isBinaryPropertyList(bytes) ? parseBinaryPropertyList(bytes) : parseXMLPropertyList(bytes);
}

std::optional<PlistValue> readPropertyListFile(const std::filesystem::path& file) {
  const std::optional<std::vector<std::uint8_t>> bytes = readWholePlistFile(file);
  if (!bytes) return std::nullopt;
  return parsePropertyList(*bytes);
}

}  // namespace QuorvelAds
