// Text rendering in the protocol-buffers text format, fed by the walk over the
// field table, which visits fields as encoding does: fields in ascending
// number under their proto names, then the unknown fields by number. Layout:
// one `name: value` line per scalar, a `name {` ... `}` block per sub-message
// (two spaces of indentation per level), one line `name: [a, b]` per packed
// list, strings quoted and escaped.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "QuorvelAds/platform/protobuf/field_kind.h"
#include "QuorvelAds/platform/protobuf/list.h"
#include "QuorvelAds/platform/protobuf/field_walk.h"
#include "QuorvelAds/platform/protobuf/message_type.h"

namespace QuorvelAds::protobuf {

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

// Renders the fields that the walk (field_walk.h) hands it.
class TextVisitor {
 public:
  TextVisitor(TextPrinter& printer, const TextOptions& options) : printer_(printer), options_(options) {}

  template <FieldKind K, class T>
  void visitValue(Kind<K>, const T& value, const FieldEntry& field, const MessageTypeInfo& owner) {
    printer_.beginField(owner.fieldName(field));
    writeValue<K>(value, field, owner);
    printer_.endLine();
  }
  template <FieldKind K>
  void visitStrings(Kind<K> kind, const List<std::string>& values, const FieldEntry& field,
                    const MessageTypeInfo& owner) {
    for (const std::string& value : values) visitValue(kind, value, field, owner);
  }
  template <FieldKind K>
  void visitPacked(Kind<K>, const PackedList<K>& values, const FieldEntry& field, const MessageTypeInfo& owner) {
    printer_.beginField(owner.fieldName(field));
    printer_.writeRaw("[");
    for (size_t i = 0; i < values.size(); ++i) {
      if (i != 0) printer_.writeRaw(", ");
      writeValue<K>(values[i], field, owner);
    }
    printer_.writeRaw("]");
    printer_.endLine();
  }
  void visitMessage(const MessageTypeInfo& type, const void* message, const FieldEntry& field,
                    const MessageTypeInfo& owner) {
    printer_.beginBlock(owner.fieldName(field));
    walkMessage(type, message, *this);
    printer_.endBlock();
  }
  void visitMessages(const MessageTypeInfo& type, ListView elements, const FieldEntry& field,
                     const MessageTypeInfo& owner) {
    for (size_t i = 0; i < elements.count; ++i) visitMessage(type, elementAt(type, elements, i), field, owner);
  }
  void visitUnknown(const std::string& bytes) {
    if (options_.printUnknownFields) printer_.writeUnknownFields(bytes);
  }

 private:
  template <FieldKind K, class T>
  void writeValue(const T& value, const FieldEntry& field, const MessageTypeInfo& owner) {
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
      const std::string_view name = owner.enumTypes[field.type]->protoNameOf(value);
      if (name.empty()) {
        printer_.writeSigned(value);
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
  const TextOptions& options_;
};

// The text of a message of `type`.
std::string messageText(const MessageTypeInfo& type, const void* message, const TextOptions& options);

}  // namespace QuorvelAds::protobuf
