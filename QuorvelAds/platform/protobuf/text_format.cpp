/*
 * Builds the text in one growing string. The visitor's calls to beginField, beginBlock and
 * endBlock indent by two spaces for each level counted in level_, and the value writers then
 * append the value. Unknown-field bytes are parsed by wire type, recursively for groups, which
 * print as numbered blocks. When they stop parsing, the level is restored and the bytes from that
 * point on go out as one quoted "?" field. messageText runs the field walk with a TextVisitor over
 * a fresh printer and hands back its string.
 */
#include "QuorvelAds/platform/protobuf/text_format.h"

#include <charconv>
#include <cmath>

#include "QuorvelAds/platform/protobuf/unicode.h"
#include "QuorvelAds/platform/protobuf/wire_format.h"

namespace QuorvelAds::protobuf {

void TextPrinter::beginField(std::string_view name) {
  indent();
  out_ += name;
  out_ += ": ";
}

void TextPrinter::beginField(uint32_t number) {
  indent();
  writeUnsigned(number);
  out_ += ": ";
}

void TextPrinter::beginBlock(std::string_view name) {
  indent();
  out_ += name;
  out_ += " {\n";
  ++level_;
}

void TextPrinter::beginBlock(uint32_t number) {
  indent();
  writeUnsigned(number);
  out_ += " {\n";
  ++level_;
}

void TextPrinter::endBlock() {
  --level_;
  indent();
  out_ += "}\n";
}

void TextPrinter::writeSigned(int64_t value) {
  // 24 bytes hold any 64-bit integer: at most 20 digits, or 19 digits and a minus sign.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, result.ptr);
}

void TextPrinter::writeUnsigned(uint64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, result.ptr);
}

namespace {
template <class F>
void appendFloating(std::string& out, F value) {
  // NaN prints without its sign, while infinities keep theirs.
  if (std::isnan(value)) {
    out += "nan";
  } else if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
  } else {
    // The shortest text that reads back to the same value.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
  }
}
}  // namespace

void TextPrinter::writeDouble(double value) { appendFloating(out_, value); }
void TextPrinter::writeFloat(float value) { appendFloating(out_, value); }

void TextPrinter::writeHex(uint64_t value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  out_ += "0x";
  // Exactly `digits` digits, with leading zeros kept and higher ones dropped: 0x1F with 8 digits
  // gives "0x0000001f".
  for (int i = digits - 1; i >= 0; --i) out_ += kHex[(value >> (4 * i)) & 0xF];
}

void TextPrinter::writeQuoted(std::string_view bytes, bool utf8) {
  // Valid UTF-8 text keeps its characters; other bytes and control
  // characters become octal escapes, so the text stays printable. Runs of
  // characters that stand as they are go out in one append.
  const bool keepMultibyte = utf8 && isValidUTF8(bytes);
  out_ += '"';
  const char* run = bytes.data();
  const char* const end = run + bytes.size();
  for (const char* p = run; p < end; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    // Bytes from 0x80 up stand as they are only when the caller asked for UTF-8 and the whole
    // string is valid, so a single bad byte turns every multibyte character into escapes.
    const bool plain = byte >= 0x20 && byte != 0x7F && byte != '"' && byte != '\\' && byte != '\'' &&
                       (byte < 0x80 || keepMultibyte);
    if (plain) [[likely]] continue;
    // The plain run before this byte goes out first, and the run restarts after it, so the escaped
    // byte itself is never copied.
    out_.append(run, static_cast<size_t>(p - run));
    run = p + 1;
    switch (byte) {
      case '"': out_ += "\\\""; continue;
      case '\\': out_ += "\\\\"; continue;
      case '\'': out_ += "\\'"; continue;
      case '\n': out_ += "\\n"; continue;
      case '\r': out_ += "\\r"; continue;
      case '\t': out_ += "\\t"; continue;
      default: break;
    }
    // Three octal digits, high bits first: 0xE9 (233) gives "\351".
    const char octal[4] = {'\\', static_cast<char>('0' + (byte >> 6)), static_cast<char>('0' + ((byte >> 3) & 7)),
                           static_cast<char>('0' + (byte & 7))};
    out_.append(octal, sizeof octal);
  }
  out_.append(run, static_cast<size_t>(end - run));
  out_ += '"';
}

namespace {
// A varint from unknown-field bytes, which the reader has already checked.
bool takeVarint(const uint8_t*& p, const uint8_t* end, uint64_t& value) {
  value = 0;
  // At most ten bytes (shifts 0 to 63). Running out of bytes, or needing an eleventh, gives false.
  for (int shift = 0; shift < 70 && p < end; shift += 7) {
    const uint8_t byte = *p++;
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if (byte < 0x80) return true;
  }
  return false;
}
}  // namespace

bool TextPrinter::writeUnknownField(const uint8_t*& p, const uint8_t* end, uint32_t& tag) {
  uint64_t rawTag;
  // A tag that does not fit 32 bits counts as unparsable, so the caller shows the rest of the
  // bytes quoted.
  if (!takeVarint(p, end, rawTag) || rawTag > UINT32_MAX) return false;
  tag = static_cast<uint32_t>(rawTag);
  const uint32_t number = tagFieldNumber(tag);
  switch (tagWireType(tag)) {
    case WireType::varint: {
      uint64_t value;
      if (!takeVarint(p, end, value)) return false;
      beginField(number);
      // Printed unsigned, so an int64 field holding -1 shows as 18446744073709551615.
      writeUnsigned(value);
      endLine();
      return true;
    }
    case WireType::fixed64:
      if (end - p < 8) return false;
      beginField(number);
      writeHex(loadLittle64(p), 16);
      endLine();
      p += 8;
      return true;
    case WireType::fixed32:
      if (end - p < 4) return false;
      beginField(number);
      writeHex(loadLittle32(p), 8);
      endLine();
      p += 4;
      return true;
    case WireType::lengthDelimited: {
      uint64_t length;
      if (!takeVarint(p, end, length) || length > static_cast<uint64_t>(end - p)) return false;
      beginField(number);
      writeQuoted(std::string_view(reinterpret_cast<const char*>(p), length), false);
      endLine();
      p += length;
      return true;
    }
    // Inner fields print inside the block up to the first end-group tag, which writes nothing
    // itself. Bytes that end before that tag fail the whole field.
    case WireType::startGroup: {
      beginBlock(number);
      for (;;) {
        uint32_t inner;
        if (p >= end || !writeUnknownField(p, end, inner)) return false;
        if (tagWireType(inner) == WireType::endGroup) break;
      }
      endBlock();
      return true;
    }
    // Prints nothing; the group case above relies on this to close its block.
    case WireType::endGroup:
      return true;
  }
  // Wire types 6 and 7 reach here and fail.
  return false;
}

void TextPrinter::writeUnknownFields(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto* end = p + bytes.size();
  // A group that failed halfway has raised level_, and restoring it keeps the "?" line at this
  // message's indentation.
  const size_t level = level_;
  while (p < end) {
    uint32_t tag;
    if (!writeUnknownField(p, end, tag)) {
      level_ = level;
      // Bytes set by hand that do not parse: show the rest as they are.
      beginField(std::string_view("?"));
      writeQuoted(std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p)), false);
      endLine();
      return;
    }
  }
}

}  // namespace QuorvelAds::protobuf

namespace QuorvelAds::protobuf {

std::string messageText(const MessageTypeInfo& type, const void* message, const TextOptions& options) {
  TextPrinter printer;
  walkMessage(type, message, TextVisitor(printer, options));
  return printer.take();
}

// Default options, so unknown fields are printed.
std::string MessageTypeInfo::text(const void* message) const { return messageText(*this, message, TextOptions{}); }

}  // namespace QuorvelAds::protobuf
