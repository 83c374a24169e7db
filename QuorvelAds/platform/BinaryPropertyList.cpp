#include "QuorvelAds/platform/BinaryPropertyList.h"

#include <algorithm>
#include <array>
#include <bit>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvelAds/platform/protobuf/unicode.h"

namespace QuorvelAds {
namespace {

constexpr std::string_view kBinaryPlistMagic = "bplist00";
constexpr std::size_t kBinaryPlistTrailerSize = 32;

// The kinds of object, in the high four bits of an object's first byte.
enum class BinaryPlistKind : std::uint8_t {
  simple = 0x0,  // null, false, true, fill
  integer = 0x1,
  real = 0x2,
  date = 0x3,
  data = 0x4,
  asciiString = 0x5,
  utf16String = 0x6,
  uid = 0x8,
  array = 0xA,
  set = 0xC,
  dictionary = 0xD,
};

// The low four bits: a length, or 0xF when an integer object holding it follows.
constexpr std::uint8_t kBinaryPlistLengthFollows = 0x0F;

void appendUTF8CodePoint(std::string& text, std::uint32_t c) {
  if (c < 0x80) {
    text.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    text.push_back(static_cast<char>(0xC0 | (c >> 6)));
    text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    text.push_back(static_cast<char>(0xE0 | (c >> 12)));
    text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    text.push_back(static_cast<char>(0xF0 | (c >> 18)));
    text.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

class BinaryPlistReader {
 public:
  explicit BinaryPlistReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::optional<PlistValue> read() {
    if (bytes_.size() < kBinaryPlistMagic.size() + kBinaryPlistTrailerSize) return std::nullopt;
    const std::size_t trailer = bytes_.size() - kBinaryPlistTrailerSize;
    offsetWidth_ = bytes_[trailer + 6];
    referenceWidth_ = bytes_[trailer + 7];
    objectCount_ = bigEndian(trailer + 8, 8);
    const std::uint64_t top = bigEndian(trailer + 16, 8);
    const std::uint64_t table = bigEndian(trailer + 24, 8);
    if (offsetWidth_ < 1 || offsetWidth_ > 8 || referenceWidth_ < 1 || referenceWidth_ > 8) return std::nullopt;
    if (table < kBinaryPlistMagic.size() || table > trailer || objectCount_ == 0 || top >= objectCount_) {
      return std::nullopt;
    }
    if (objectCount_ > (trailer - table) / offsetWidth_) return std::nullopt;
    offsetTable_ = static_cast<std::size_t>(table);
    objectsEnd_ = offsetTable_;
    if (!spend(sizeof(PlistValue))) return std::nullopt;
    return object(top, 0);
  }

 private:
  // The unsigned number of `width` (1 to 8) bytes at `at`, which the caller
  // has checked.
  std::uint64_t bigEndian(std::size_t at, std::size_t width) const {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = (value << 8) | bytes_[at + i];
    return value;
  }

  // Whether `length` bytes from `at` lie among the objects.
  bool fits(std::size_t at, std::uint64_t length) const { return at <= objectsEnd_ && length <= objectsEnd_ - at; }

  // Takes `bytes` from what the values may take; false when too little is
  // left. Each value is paid for where its place is made (the root's in
  // read(), the others' by their container), its text or bytes, as many as
  // the object holds, where they are read.
  bool spend(std::uint64_t bytes) {
    if (bytes > budget_) return false;
    budget_ -= static_cast<std::size_t>(bytes);
    return true;
  }

  // Where object `index` starts; nothing when outside the objects.
  std::optional<std::size_t> offsetOf(std::uint64_t index) const {
    if (index >= objectCount_) return std::nullopt;
    const std::uint64_t offset = bigEndian(offsetTable_ + static_cast<std::size_t>(index) * offsetWidth_, offsetWidth_);
    if (offset < kBinaryPlistMagic.size() || offset >= objectsEnd_) return std::nullopt;
    return static_cast<std::size_t>(offset);
  }

  // The length in the low bits of `marker`, or in the integer object after
  // it; `at` moves past what was read.
  std::optional<std::uint64_t> lengthOf(std::uint8_t marker, std::size_t& at) const {
    if ((marker & 0x0F) != kBinaryPlistLengthFollows) return marker & 0x0F;
    if (!fits(at, 1)) return std::nullopt;
    const std::uint8_t lengthMarker = bytes_[at++];
    if (static_cast<BinaryPlistKind>(lengthMarker >> 4) != BinaryPlistKind::integer || (lengthMarker & 0x0F) > 3) {
      return std::nullopt;
    }
    const std::size_t width = std::size_t{1} << (lengthMarker & 0x0F);
    if (!fits(at, width)) return std::nullopt;
    const std::uint64_t length = bigEndian(at, width);
    at += width;
    return length;
  }

  // An ASCII or UTF-16 string object's text, made valid UTF-8.
  std::optional<std::string> string(std::uint8_t marker, std::size_t at) {
    const std::optional<std::uint64_t> length = lengthOf(marker, at);
    if (!length) return std::nullopt;
    if (static_cast<BinaryPlistKind>(marker >> 4) == BinaryPlistKind::asciiString) {
      if (!fits(at, *length) || !spend(*length)) return std::nullopt;
      return protobuf::makeValidUTF8(
          std::string_view(reinterpret_cast<const char*>(bytes_.data() + at), static_cast<std::size_t>(*length)));
    }
    // UTF-16 big-endian: up to three bytes of UTF-8 for each unit.
    if (!fits(at, 0) || *length > (objectsEnd_ - at) / 2 || !spend(*length * 3)) return std::nullopt;
    const auto unit = [&](std::uint64_t i) { return static_cast<std::uint32_t>(bigEndian(at + 2 * i, 2)); };
    std::string text;
    text.reserve(static_cast<std::size_t>(*length) * 3);
    for (std::uint64_t i = 0; i < *length; ++i) {
      std::uint32_t c = unit(i);
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < *length && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
        ++i;
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        c = 0xFFFD;  // a lone surrogate
      }
      appendUTF8CodePoint(text, c);
    }
    return text;
  }

  // The string object `index`, as a dictionary's key; nothing when it is not one.
  std::optional<std::string> key(std::uint64_t index) {
    const std::optional<std::size_t> offset = offsetOf(index);
    if (!offset) return std::nullopt;
    const std::uint8_t marker = bytes_[*offset];
    const BinaryPlistKind kind = static_cast<BinaryPlistKind>(marker >> 4);
    if (kind != BinaryPlistKind::asciiString && kind != BinaryPlistKind::utf16String) return std::nullopt;
    return string(marker, *offset + 1);
  }

  // Object `index` inside `depth` containers.
  std::optional<PlistValue> object(std::uint64_t index, int depth) {
    const std::optional<std::size_t> offset = offsetOf(index);
    if (!offset) return std::nullopt;
    const std::uint8_t marker = bytes_[*offset];
    std::size_t at = *offset + 1;
    switch (static_cast<BinaryPlistKind>(marker >> 4)) {
      case BinaryPlistKind::simple:
        if (marker == 0x08 || marker == 0x09) return PlistValue(marker == 0x09);
        if (marker == 0x00 || marker == 0x0F) return PlistValue();
        return std::nullopt;
      case BinaryPlistKind::integer: {
        if ((marker & 0x0F) > 4) return std::nullopt;
        const std::size_t width = std::size_t{1} << (marker & 0x0F);
        if (!fits(at, width)) return std::nullopt;
        // Eight bytes are signed; a 16-byte integer keeps its low eight.
        const std::size_t kept = std::min<std::size_t>(width, 8);
        return PlistValue(static_cast<std::int64_t>(bigEndian(at + width - kept, kept)));
      }
      case BinaryPlistKind::real:
        if (marker == 0x22 && fits(at, 4)) {
          return PlistValue(static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bigEndian(at, 4)))));
        }
        if (marker == 0x23 && fits(at, 8)) return PlistValue(std::bit_cast<double>(bigEndian(at, 8)));
        return std::nullopt;
      case BinaryPlistKind::date:
        if (marker == 0x33 && fits(at, 8)) return PlistValue();
        return std::nullopt;
      case BinaryPlistKind::data: {
        const std::optional<std::uint64_t> length = lengthOf(marker, at);
        if (!length || !fits(at, *length) || !spend(*length)) return std::nullopt;
        const auto begin = bytes_.begin() + static_cast<std::ptrdiff_t>(at);
        return PlistValue(PlistValue::Data(begin, begin + static_cast<std::ptrdiff_t>(*length)));
      }
      case BinaryPlistKind::asciiString:
      case BinaryPlistKind::utf16String: {
        std::optional<std::string> text = string(marker, at);
        if (!text) return std::nullopt;
        return PlistValue(std::move(*text));
      }
      case BinaryPlistKind::uid:
        if (!fits(at, (marker & 0x0F) + 1u)) return std::nullopt;
        return PlistValue();
      case BinaryPlistKind::array:
      case BinaryPlistKind::set:
      case BinaryPlistKind::dictionary: return container(index, marker, at, depth);
    }
    return std::nullopt;
  }

  std::optional<PlistValue> container(std::uint64_t index, std::uint8_t marker, std::size_t at, int depth) {
    if (depth >= kPropertyListDepthLimit) return std::nullopt;
    // The containers it lies in: holding one of them would make a cycle.
    const auto enclosing = path_.begin() + depth;
    if (std::find(path_.begin(), enclosing, index) != enclosing) return std::nullopt;
    path_[static_cast<std::size_t>(depth)] = index;
    const bool dictionary = static_cast<BinaryPlistKind>(marker >> 4) == BinaryPlistKind::dictionary;
    const std::optional<std::uint64_t> length = lengthOf(marker, at);
    const std::uint64_t referencesEach = dictionary ? 2 : 1;
    if (!length || !fits(at, 0) || *length > (objectsEnd_ - at) / referenceWidth_ / referencesEach) return std::nullopt;
    const auto reference = [&](std::uint64_t i) {
      return bigEndian(at + static_cast<std::size_t>(i) * referenceWidth_, referenceWidth_);
    };
    if (dictionary) {
      // Each entry, and its place in the dictionary's index.
      if (!spend(*length * (sizeof(PlistDictionary::Entry) + sizeof(std::uint32_t)))) return std::nullopt;
      std::vector<PlistDictionary::Entry> entries;
      entries.reserve(static_cast<std::size_t>(*length));
      for (std::uint64_t i = 0; i < *length; ++i) {
        std::optional<std::string> name = key(reference(i));
        if (!name) return std::nullopt;
        std::optional<PlistValue> value = object(reference(*length + i), depth + 1);
        if (!value) return std::nullopt;
        entries.emplace_back(std::move(*name), std::move(*value));
      }
      return PlistValue(PlistDictionary(std::move(entries)));
    }
    if (!spend(*length * sizeof(PlistValue))) return std::nullopt;
    PlistArray values;
    values.reserve(static_cast<std::size_t>(*length));
    for (std::uint64_t i = 0; i < *length; ++i) {
      std::optional<PlistValue> value = object(reference(i), depth + 1);
      if (!value) return std::nullopt;
      values.push_back(std::move(*value));
    }
    return PlistValue(std::move(values));
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t offsetWidth_ = 0;
  std::size_t referenceWidth_ = 0;
  std::uint64_t objectCount_ = 0;
  std::size_t offsetTable_ = 0;
  std::size_t objectsEnd_ = 0;
  std::size_t budget_ = kBinaryPropertyListValueLimit;
  // The containers being read, outermost first.
  std::array<std::uint64_t, kPropertyListDepthLimit> path_{};
};

}  // namespace

bool isBinaryPropertyList(std::span<const std::uint8_t> bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()).starts_with(kBinaryPlistMagic);
}

std::optional<PlistValue> parseBinaryPropertyList(std::span<const std::uint8_t> bytes) {
  if (!isBinaryPropertyList(bytes)) return std::nullopt;
  return BinaryPlistReader(bytes).read();
}

}  // namespace QuorvelAds
