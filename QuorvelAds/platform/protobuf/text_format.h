// Text rendering in the protocol-buffers text format, fed by the same visits
// as encoding: fields in ascending number under their proto names, then the
// unknown fields by number. Layout: one `name: value` line per scalar, a
// `name {` ... `}` block per sub-message (two spaces of indentation per level),
// one line `name: [a, b]` per packed list, strings quoted and escaped.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvelAds/platform/protobuf/enum_support.h"
#include "QuorvelAds/platform/protobuf/field_kind.h"
#include "QuorvelAds/platform/protobuf/visitor.h"

namespace QuorvelAds::protobuf {

// One entry of a message's name map.
struct FieldName {
  uint32_t number;
  std::string_view protoName;
  std::string_view jsonName;
};

// Builds the text; the visitor below tells it what to write.
class TextPrinter {
 public:
  void beginField(std::string_view name);   // indentation, name, ": "
  void beginField(uint32_t number);         // a field without a name
  void endLine() { out_ += '\n'; }
  void beginBlock(std::string_view name);   // name " {" newline, one level deeper
  void beginBlock(uint32_t number);
  void endBlock();                          // "}" newline, one level up

  void writeSigned(int64_t value);
  void writeUnsigned(uint64_t value);
  void writeDouble(double value);
  void writeFloat(float value);
  void writeBool(bool value) { out_ += value ? "true" : "false"; }
  void writeQuoted(std::string_view bytes, bool utf8);  // utf8: keep valid UTF-8 as it is
  void writeRaw(std::string_view text) { out_ += text; }
  void writeHex(uint64_t value, int digits);

  // Unknown-field bytes, decoded by wire type: varints as numbers, fixed
  // values in hex, length-delimited values as quoted bytes, groups as blocks.
  void writeUnknownFields(std::string_view bytes);

  std::string take() { return std::move(out_); }

 private:
  void indent() { out_.append(2 * level_, ' '); }
  bool writeUnknownField(const uint8_t*& p, const uint8_t* end, uint32_t& tag);

  std::string out_;
  size_t level_ = 0;
};

// What the caller of a text rendering chooses.
struct TextOptions {
  // Unknown fields are printed after the declared ones unless turned off.
  bool printUnknownFields = true;
};

class TextVisitor : public VisitorBase<TextVisitor> {
 public:
  TextVisitor(TextPrinter& printer, std::span<const FieldName> names, const TextOptions& options = {})
      : printer_(printer), names_(names), options_(options) {}

  template <FieldKind K, class T>
  void visitSingular(Kind<K>, const T& value, uint32_t number) {
    beginField(number);
    writeValue<K>(value);
    printer_.endLine();
  }
  template <FieldKind K, class T>
  void visitPacked(Kind<K>, const std::vector<T>& values, uint32_t number) {
    beginField(number);
    printer_.writeRaw("[");
    bool first = true;
    for (const T& value : values) {
      if (!first) printer_.writeRaw(", ");
      first = false;
      writeValue<K>(value);
    }
    printer_.writeRaw("]");
    printer_.endLine();
  }
  template <class M>
  void visitMessage(const M& message, uint32_t number) {
    const std::string_view name = nameOf(number);
    if (name.empty()) {
      printer_.beginBlock(number);
    } else {
      printer_.beginBlock(name);
    }
    message._traverse(TextVisitor(printer_, M::typeInfo().fields, options_));
    printer_.endBlock();
  }
  void visitUnknown(const std::string& bytes) {
    if (options_.printUnknownFields) printer_.writeUnknownFields(bytes);
  }

 private:
  std::string_view nameOf(uint32_t number) const {
    for (const FieldName& entry : names_) {
      if (entry.number == number) return entry.protoName;
    }
    return {};
  }
  void beginField(uint32_t number) {
    const std::string_view name = nameOf(number);
    if (name.empty()) {
      printer_.beginField(number);
    } else {
      printer_.beginField(name);
    }
  }

  template <FieldKind K, class T>
  void writeValue(const T& value) {
    if constexpr (K == FieldKind::string) {
      printer_.writeQuoted(value, true);
    } else if constexpr (K == FieldKind::bytes) {
      printer_.writeQuoted(value, false);
    } else if constexpr (K == FieldKind::bool_) {
      printer_.writeBool(value);
    } else if constexpr (K == FieldKind::double_) {
      printer_.writeDouble(value);
    } else if constexpr (K == FieldKind::float_) {
      printer_.writeFloat(value);
    } else if constexpr (K == FieldKind::enumeration) {
      // The value's proto name, or its number when it has none.
      const std::string_view name = enumProtoName(value);
      if (name.empty()) {
        printer_.writeSigned(enumNumber(value));
      } else {
        printer_.writeRaw(name);
      }
    } else if constexpr (std::is_signed_v<T>) {
      printer_.writeSigned(value);
    } else {
      printer_.writeUnsigned(value);
    }
  }

  TextPrinter& printer_;
  std::span<const FieldName> names_;
  const TextOptions& options_;
};

}  // namespace QuorvelAds::protobuf
