/*
 * Fills a protobuf message through reflection, in one of two modes kept in shared state (mode_,
 * maxDepth_, repeatCount_) that fillRandom or fillFull sets before each run. fill walks a
 * message's declared fields and hands each chosen one to fillField, which writes values from the
 * random* helpers and calls fill again one level deeper for sub-messages. Random mode skips
 * fields, varies repeat counts, favours edge values, adds unknown fields and records any NaN in
 * producedNaN_. Full mode sets every field it can with nonzero, non-default, exactly representable
 * values, so each one stays visible on the wire and compares equal after a round trip.
 */
#include "message_filler.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/unknown_field_set.h>

#include <array>
#include <cmath>
#include <limits>
#include <string_view>

namespace QuorvelAds::testing {

namespace pb = google::protobuf;

namespace {

// Text that exercises the string paths: ASCII, two- to four-byte sequences,
// and a decomposed form that equals its precomposed one as Unicode text.
constexpr std::array<std::string_view, 9> kTextPieces = {
    "ad", "https://ads.example/x?a=1&b=2", " ", "\xC3\xA9", "e\xCC\x81", "\xE6\x97\xA5\xE6\x9C\xAC",
    "\xF0\x9F\x99\x82", "\"quoted\\\"", "\n\t"};

}  // namespace

// Depth starts at 0; message fields at depth maxDepth or more are left unset, which bounds
// recursive types.
void MessageFiller::fillRandom(pb::Message& message, int maxDepth) {
  mode_ = Mode::random;
  maxDepth_ = maxDepth;
  fill(message, 0);
}

// repeatCount sets how many elements every repeated field gets in full mode; random mode ignores
// it.
void MessageFiller::fillFull(pb::Message& message, int maxDepth, int repeatCount) {
  mode_ = Mode::full;
  maxDepth_ = maxDepth;
  repeatCount_ = repeatCount;
  fill(message, 0);
}

void MessageFiller::fill(pb::Message& message, int depth) {
  const pb::Descriptor* type = message.GetDescriptor();
  for (int i = 0; i < type->field_count(); ++i) {
    const pb::FieldDescriptor* field = type->field(i);
    // real_containing_oneof leaves out the synthetic oneofs of proto3 optional fields, so those
    // are filled like plain fields.
    if (const pb::OneofDescriptor* oneof = field->real_containing_oneof()) {
      // One member at most: decided when the oneof's first member comes up.
      if (oneof->field(0) != field) continue;
      if (mode_ == Mode::random && chance(0.4)) continue;
      // The member is picked at random even in full mode, so a full fill still sets only one
      // member per oneof.
      const pb::FieldDescriptor* member = oneof->field(static_cast<int>(below(oneof->field_count())));
      // Skipping a message member at maximum depth leaves the whole oneof unset, because its other
      // members are never tried.
      if (member->cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE && depth >= maxDepth_) continue;
      fillField(message, member, depth);
      continue;
    }
    if (mode_ == Mode::random && !chance(field->is_repeated() ? 0.35 : 0.5)) continue;
    fillField(message, field, depth);
  }
  // Unknown fields go only into random fills, after the known ones, so full fills hold declared
  // fields alone.
  if (mode_ == Mode::random && chance(0.1)) addUnknownFields(message);
}

void MessageFiller::fillField(pb::Message& message, const pb::FieldDescriptor* field, int depth) {
  const pb::Reflection* reflection = message.GetReflection();
  const bool isMessage = field->cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE;
  // Deeper levels get fewer sub-messages, so that recursive types end.
  if (isMessage && (depth >= maxDepth_ || (mode_ == Mode::random && !chance(1.0 / (depth + 1))))) return;

  // Random mode gives each repeated field 1 + below(3) elements.
  const int count = field->is_repeated() ? (mode_ == Mode::full ? repeatCount_ : 1 + static_cast<int>(below(3))) : 1;
  for (int i = 0; i < count; ++i) {
    const bool repeated = field->is_repeated();
    switch (field->cpp_type()) {
      case pb::FieldDescriptor::CPPTYPE_INT32: {
        const int32_t v = randomInt32();
        repeated ? reflection->AddInt32(&message, field, v) : reflection->SetInt32(&message, field, v);
        break;
      }
      case pb::FieldDescriptor::CPPTYPE_INT64: {
        const int64_t v = randomInt64();
        repeated ? reflection->AddInt64(&message, field, v) : reflection->SetInt64(&message, field, v);
        break;
      }
      case pb::FieldDescriptor::CPPTYPE_UINT32: {
        const uint32_t v = randomUInt32();
        repeated ? reflection->AddUInt32(&message, field, v) : reflection->SetUInt32(&message, field, v);
        break;
      }
      case pb::FieldDescriptor::CPPTYPE_UINT64: {
        const uint64_t v = randomUInt64();
        repeated ? reflection->AddUInt64(&message, field, v) : reflection->SetUInt64(&message, field, v);
        break;
      }
      case pb::FieldDescriptor::CPPTYPE_DOUBLE: {
        const double v = randomDouble();
        repeated ? reflection->AddDouble(&message, field, v) : reflection->SetDouble(&message, field, v);
        break;
      }
      case pb::FieldDescriptor::CPPTYPE_FLOAT: {
        const float v = randomFloat();
        repeated ? reflection->AddFloat(&message, field, v) : reflection->SetFloat(&message, field, v);
        break;
      }
      case pb::FieldDescriptor::CPPTYPE_BOOL: {
        const bool v = mode_ == Mode::full || chance(0.5);
        repeated ? reflection->AddBool(&message, field, v) : reflection->SetBool(&message, field, v);
        break;
      }
      case pb::FieldDescriptor::CPPTYPE_ENUM: {
        const int v = randomEnumNumber(field->enum_type());
        repeated ? reflection->AddEnumValue(&message, field, v) : reflection->SetEnumValue(&message, field, v);
        break;
      }
      case pb::FieldDescriptor::CPPTYPE_STRING: {
        std::string v = field->type() == pb::FieldDescriptor::TYPE_BYTES ? randomBytes() : randomString();
        repeated ? reflection->AddString(&message, field, std::move(v))
                 : reflection->SetString(&message, field, std::move(v));
        break;
      }
      case pb::FieldDescriptor::CPPTYPE_MESSAGE: {
        // A repeated field gets a new element; a singular one reuses the existing sub-message,
        // which is then filled in place.
        pb::Message* child = repeated ? reflection->AddMessage(&message, field) : reflection->MutableMessage(&message, field);
        fill(*child, depth + 1);
        break;
      }
    }
  }
}

void MessageFiller::addUnknownFields(pb::Message& message) {
  pb::UnknownFieldSet* unknown = message.GetReflection()->MutableUnknownFields(&message);
  const pb::Descriptor* type = message.GetDescriptor();
  const int count = 1 + static_cast<int>(below(3));
  for (int i = 0; i < count; ++i) {
    int number;
    // Eight picks in ten use numbers 1 to 60; a number is drawn again if the type declares it or
    // if it falls in the reserved range, since either would not stay unknown.
    do {
      number = chance(0.8) ? 1 + static_cast<int>(below(60)) : 1 + static_cast<int>(below(pb::FieldDescriptor::kMaxNumber));
    } while (type->FindFieldByNumber(number) != nullptr ||
             (number >= pb::FieldDescriptor::kFirstReservedNumber && number <= pb::FieldDescriptor::kLastReservedNumber));
    // The four wire types of unknown fields: varint, 32-bit, 64-bit and length-delimited.
    switch (below(4)) {
      case 0: unknown->AddVarint(number, randomUInt64()); break;
      case 1: unknown->AddFixed32(number, randomUInt32()); break;
      case 2: unknown->AddFixed64(number, randomUInt64()); break;
      default: unknown->AddLengthDelimited(number, randomBytes()); break;
    }
  }
}

int64_t MessageFiller::randomInt64() {
  // Full-mode integers start at 1, so a proto3 field with implicit presence is never left at its
  // default of zero, which would be dropped on the wire.
  if (mode_ == Mode::full) return static_cast<int64_t>(1 + below(1'000'000'000));
  static constexpr std::array<int64_t, 8> kEdges = {0, 1, -1, 127, 128, 16384,
                                                    std::numeric_limits<int64_t>::min(),
                                                    std::numeric_limits<int64_t>::max()};
  if (chance(0.5)) return kEdges[below(kEdges.size())];
  // Shifting right by a varying count spreads the results over every magnitude, so short and long
  // varint encodings both appear.
  return static_cast<int64_t>(random_() >> below(64));
}

int32_t MessageFiller::randomInt32() {
  if (mode_ == Mode::full) return static_cast<int32_t>(1 + below(100'000));
  static constexpr std::array<int32_t, 8> kEdges = {0, 1, -1, 127, 128, 16384,
                                                    std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()};
  if (chance(0.5)) return kEdges[below(kEdges.size())];
  // The cast through uint32_t keeps the low 32 bits, and reading them as signed yields negative
  // values as well.
  return static_cast<int32_t>(static_cast<uint32_t>(random_() >> below(64)));
}

uint64_t MessageFiller::randomUInt64() {
  if (mode_ == Mode::full) return 1 + below(1'000'000'000);
  static constexpr std::array<uint64_t, 6> kEdges = {0, 1, 127, 128, 16383, std::numeric_limits<uint64_t>::max()};
  if (chance(0.5)) return kEdges[below(kEdges.size())];
  return random_() >> below(64);
}

uint32_t MessageFiller::randomUInt32() {
  if (mode_ == Mode::full) return static_cast<uint32_t>(1 + below(100'000));
  static constexpr std::array<uint32_t, 6> kEdges = {0, 1, 127, 128, 16383, std::numeric_limits<uint32_t>::max()};
  if (chance(0.5)) return kEdges[below(kEdges.size())];
  return static_cast<uint32_t>(random_() >> below(64));
}

double MessageFiller::randomDouble() {
  // 0.25 plus a multiple of 1/64 is exact in binary, so the value compares equal after a round
  // trip and is never zero.
  if (mode_ == Mode::full) return 0.25 + static_cast<double>(below(1'000'000)) / 64.0;
  switch (below(10)) {
    case 0: return 0.0;
    case 1: return -0.0;
    case 2: return std::numeric_limits<double>::infinity();
    case 3: return -std::numeric_limits<double>::denorm_min();
    // NaN never equals itself, so the flag records that equality checks on this fill cannot
    // succeed.
    case 4: producedNaN_ = true; return std::numeric_limits<double>::quiet_NaN();
    case 5: return std::numeric_limits<double>::max();
    // A signed 64-bit integer scaled by 2 to the power -k, with k drawn by below(80), gives
    // fractions and both signs.
    default: return std::ldexp(static_cast<double>(static_cast<int64_t>(random_())), -static_cast<int>(below(80)));
  }
}

float MessageFiller::randomFloat() {
  // 0.5 plus a multiple of 1/8 below 1000 stays exact in a float and is never zero.
  if (mode_ == Mode::full) return 0.5f + static_cast<float>(below(1000)) / 8.0f;
  switch (below(8)) {
    case 0: return 0.0f;
    case 1: return -0.0f;
    case 2: return -std::numeric_limits<float>::infinity();
    case 3: producedNaN_ = true; return std::numeric_limits<float>::quiet_NaN();
    default: return std::ldexp(static_cast<float>(static_cast<int32_t>(random_())), -static_cast<int>(below(40)));
  }
}

int MessageFiller::randomEnumNumber(const pb::EnumDescriptor* type) {
  // Picking from index 1 onward avoids the first declared value, which is the default; an enum
  // with a single value has only that value to use.
  if (mode_ == Mode::full) {
    // A declared value other than the default, where there is one.
    return type->value(type->value_count() > 1 ? 1 + static_cast<int>(below(type->value_count() - 1)) : 0)->number();
  }
  // Open enumerations: undeclared numbers, negative ones included, must
  // survive every round trip.
  if (chance(0.15)) return chance(0.5) ? 1000 + static_cast<int>(below(1000)) : -1 - static_cast<int>(below(5));
  return type->value(static_cast<int>(below(type->value_count())))->number();
}

std::string MessageFiller::randomString() {
  std::string text;
  if (mode_ == Mode::full) {
    // Realistic identifiers and URLs: ASCII, 12 to 60 bytes.
    text = "https://ads.example/";
    // The prefix alone is 20 bytes, so any length of 20 or less leaves the text as the bare
    // prefix.
    const size_t length = 12 + below(40);
    while (text.size() < length) text += static_cast<char>('a' + below(26));
    return text;
  }
  // Zero pieces give an empty string, and pieces may repeat.
  const size_t pieces = below(5);
  for (size_t i = 0; i < pieces; ++i) text += kTextPieces[below(kTextPieces.size())];
  return text;
}

std::string MessageFiller::randomBytes() {
  // In random mode the length may be 0, which gives empty bytes.
  const size_t length = mode_ == Mode::full ? 16 + below(16) : below(24);
  std::string bytes(length, '\0');
  // Each byte takes the low bits of a fresh random value, so NUL bytes and bytes that are not
  // UTF-8 both occur.
  for (char& byte : bytes) byte = static_cast<char>(random_());
  return bytes;
}

}  // namespace QuorvelAds::testing
