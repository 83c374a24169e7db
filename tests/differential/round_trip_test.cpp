// Our message code against stock protoc output and libprotobuf, on seeded
// random messages of every generated type.
//
// The peer builds a random message through its reflection; from there each
// round checks both directions: peer bytes decode with ours and re-encode to
// the same bytes; our bytes parse with the peer, which re-encodes them to the
// same bytes again; those decode with ours to a value equal to the first, with
// the same hash. A failure prints the type, the seed and the peer's text.
//
// Known, intended differences, handled explicitly:
//   - -0.0 in a singular floating-point field outside a oneof: the peer writes
//     it (its bits are not zero), we treat it as the default 0.0 and leave it
//     out, as equality (-0.0 == 0.0) and hashing do. The expected bytes are the
//     peer's with those fields cleared.
//   - NaN: never equal to itself, so a message holding one is compared by its
//     bytes only.
//   - Unknown fields: the filler writes them in canonical form, which the peer
//     re-encodes unchanged. The peer re-encodes non-canonical ones (overlong
//     varints) in canonical form, while we keep the bytes as they arrived;
//     that byte-exact keeping is covered by the runtime's own tests.
//   - Field headers: we read a header as a varint of up to ten bytes and
//     reject it when its value is wider than 32 bits; the peer reads at most
//     five bytes, rejects a longer header even when its value fits, and drops
//     the high bits of a five-byte one that does not fit. Damaged bytes that
//     hold such a header are expected to differ in these two ways.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/field_comparator.h>
#include <google/protobuf/util/message_differencer.h>

#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvelAds/platform/protobuf/message.h"
#include "message_filler.h"
#include "schema_message_types.h"
#include "support/bytes.h"

namespace QuorvelAds::testing {
namespace {

namespace pb = google::protobuf;
using protobuf::AnyMessage;
using protobuf::DecodeStatus;
using protobuf::MessageTypeInfo;

constexpr int kRoundsPerType = 150;
constexpr int kDamagedRoundsPerType = 500;

const pb::Message& peerPrototype(const MessageTypeInfo& type) {
  const pb::Descriptor* descriptor = pb::DescriptorPool::generated_pool()->FindMessageTypeByName(std::string(type.protoName));
  if (descriptor == nullptr) throw std::runtime_error("no peer type " + std::string(type.protoName));
  return *pb::MessageFactory::generated_factory()->GetPrototype(descriptor);
}

std::vector<const MessageTypeInfo*> allTypes() {
  std::vector<const MessageTypeInfo*> types;
  for (const SchemaFileTypes& file : schemaMessageTypes()) types.insert(types.end(), file.types.begin(), file.types.end());
  return types;
}

// Clears every singular floating-point field outside a oneof that holds -0.0,
// at every level: what our encoding leaves out.
void clearNegativeZeros(pb::Message& message) {
  // Every field of the type (not the set fields that Reflection::ListFields
  // lists: its vector would cross into libprotobuf, which the checked
  // standard library build does not check).
  const pb::Reflection* reflection = message.GetReflection();
  const pb::Descriptor* descriptor = message.GetDescriptor();
  for (int f = 0; f < descriptor->field_count(); ++f) {
    const pb::FieldDescriptor* field = descriptor->field(f);
    if (field->cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE) {
      if (field->is_repeated()) {
        for (int i = 0; i < reflection->FieldSize(message, field); ++i) {
          clearNegativeZeros(*reflection->MutableRepeatedMessage(&message, field, i));
        }
      } else if (reflection->HasField(message, field)) {
        clearNegativeZeros(*reflection->MutableMessage(&message, field));
      }
      continue;
    }
    if (field->is_repeated() || field->real_containing_oneof()) continue;
    if ((field->cpp_type() == pb::FieldDescriptor::CPPTYPE_DOUBLE && reflection->GetDouble(message, field) == 0.0) ||
        (field->cpp_type() == pb::FieldDescriptor::CPPTYPE_FLOAT && reflection->GetFloat(message, field) == 0.0f)) {
      reflection->ClearField(&message, field);
    }
  }
}

uint64_t seedOf(const MessageTypeInfo& type, int round) {
  uint64_t hash = 1469598103934665603ull;  // FNV-1a over the name, then the round
  for (const char c : type.protoName) hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
  return hash ^ static_cast<uint64_t>(round);
}

uint64_t hashOf(const AnyMessage& message) {
  protobuf::Hasher hasher(42);
  message.type().hashInto(message.value(), hasher);
  return hasher.finalize();
}

TEST(Differential, EveryPeerTypeHasOneOfOurs) {
  for (const SchemaFileTypes& file : schemaMessageTypes()) {
    SCOPED_TRACE(file.file);
    const pb::FileDescriptor* peerFile = pb::DescriptorPool::generated_pool()->FindFileByName(std::string(file.file));
    ASSERT_NE(peerFile, nullptr);
    std::set<std::string> peerNames;
    std::vector<const pb::Descriptor*> pending;
    for (int i = 0; i < peerFile->message_type_count(); ++i) pending.push_back(peerFile->message_type(i));
    while (!pending.empty()) {
      const pb::Descriptor* message = pending.back();
      pending.pop_back();
      peerNames.insert(message->full_name());
      for (int i = 0; i < message->nested_type_count(); ++i) pending.push_back(message->nested_type(i));
    }
    std::set<std::string> ourNames;
    for (const MessageTypeInfo* type : file.types) ourNames.insert(std::string(type->protoName));
    EXPECT_EQ(ourNames, peerNames);
  }
}

class RoundTrip : public ::testing::TestWithParam<const MessageTypeInfo*> {};

TEST_P(RoundTrip, BothDirectionsKeepEveryValue) {
  const MessageTypeInfo& type = *GetParam();
  const pb::Message& prototype = peerPrototype(type);
  for (int round = 0; round < kRoundsPerType; ++round) {
    const uint64_t seed = seedOf(type, round);
    MessageFiller filler(seed);
    std::unique_ptr<pb::Message> original(prototype.New());
    filler.fillRandom(*original);
    SCOPED_TRACE(::testing::Message() << "seed " << seed << ", peer value:\n" << original->DebugString());

    // Peer to ours.
    const std::string peerBytes = original->SerializeAsString();
    AnyMessage ours(type);
    ASSERT_EQ(ours.decode(peerBytes), DecodeStatus::ok);
    std::unique_ptr<pb::Message> canonical(original->New());
    canonical->CopyFrom(*original);
    clearNegativeZeros(*canonical);
    const std::string oursBytes = ours.serializedBytes();
    ASSERT_EQ(hexOf(oursBytes), hexOf(canonical->SerializeAsString()));
    EXPECT_EQ(type.encodedSize(ours.value()), oursBytes.size());

    // Ours to the peer and back.
    std::unique_ptr<pb::Message> parsed(prototype.New());
    ASSERT_TRUE(parsed->ParseFromString(oursBytes));
    const std::string peerAgain = parsed->SerializeAsString();
    ASSERT_EQ(hexOf(peerAgain), hexOf(oursBytes));
    AnyMessage back(type);
    ASSERT_EQ(back.decode(peerAgain), DecodeStatus::ok);
    if (!filler.producedNaN()) {
      EXPECT_TRUE(back == ours);
      EXPECT_EQ(hashOf(back), hashOf(ours));
    }
    EXPECT_EQ(back.serializedBytes(), oursBytes);
  }
}

// Our text, read by the peer's text parser, gives the same value: field
// names, enumeration names, escaping and number formats agree with the
// format's grammar. Unknown fields print by number, which a text parser cannot
// place, so rounds that hold them are left out.
TEST_P(RoundTrip, OurTextReadsBackWithThePeersParser) {
  const MessageTypeInfo& type = *GetParam();
  const pb::Message& prototype = peerPrototype(type);
  pb::util::DefaultFieldComparator comparator;
  comparator.set_treat_nan_as_equal(true);
  for (int round = 0; round < kRoundsPerType; ++round) {
    const uint64_t seed = seedOf(type, round);
    MessageFiller filler(seed);
    std::unique_ptr<pb::Message> original(prototype.New());
    filler.fillRandom(*original);
    AnyMessage ours(type);
    ASSERT_EQ(ours.decode(original->SerializeAsString()), DecodeStatus::ok);
    // Unknown fields anywhere show in the encoding of a clean copy as a
    // difference in size.
    std::unique_ptr<pb::Message> clean(original->New());
    clean->CopyFrom(*original);
    clean->DiscardUnknownFields();
    if (clean->ByteSizeLong() != original->ByteSizeLong()) continue;

    const std::string text = type.text(ours.value());
    SCOPED_TRACE(::testing::Message() << "seed " << seed << ", our text:\n" << text);
    std::unique_ptr<pb::Message> parsed(prototype.New());
    ASSERT_TRUE(pb::TextFormat::ParseFromString(text, parsed.get()));
    std::string difference;
    pb::util::MessageDifferencer differencer;
    differencer.set_field_comparator(&comparator);
    differencer.set_message_field_comparison(pb::util::MessageDifferencer::EQUIVALENT);
    differencer.ReportDifferencesToString(&difference);
    EXPECT_TRUE(differencer.Compare(*original, *parsed)) << difference;
  }
}

// Whether `bytes`, read as a message of `type`, hold a field header where a
// field starts (nested messages included) that we and the peer read
// differently: one wider than 32 bits, or one longer than five bytes.
bool holdsDisputedFieldHeader(std::string_view bytes, const pb::Descriptor* type, int depth = 0) {
  auto readVarint = [&bytes](uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 70 && !bytes.empty(); shift += 7) {
      const auto byte = static_cast<uint8_t>(bytes.front());
      bytes.remove_prefix(1);
      if (shift < 64) value |= static_cast<uint64_t>(byte & 0x7F) << shift;
      if (byte < 0x80) return true;
    }
    return false;
  };
  while (!bytes.empty()) {
    uint64_t tag;
    const size_t before = bytes.size();
    if (!readVarint(tag)) return false;
    if (tag > UINT32_MAX || before - bytes.size() > 5) return true;
    uint64_t value;
    switch (tag & 7) {
      case 0:
        if (!readVarint(value)) return false;
        break;
      case 1:
      case 5: {
        const size_t size = (tag & 7) == 1 ? 8 : 4;
        if (bytes.size() < size) return false;
        bytes.remove_prefix(size);
        break;
      }
      case 2: {
        if (!readVarint(value) || value > bytes.size()) return false;
        const std::string_view payload = bytes.substr(0, value);
        bytes.remove_prefix(value);
        const pb::FieldDescriptor* field = type ? type->FindFieldByNumber(static_cast<int>(tag >> 3)) : nullptr;
        if (field && field->cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE && depth < 100 &&
            holdsDisputedFieldHeader(payload, field->message_type(), depth + 1)) {
          return true;
        }
        break;
      }
      case 3:
      case 4:
        break;  // group markers: the fields between them are read as fields
      default:
        return false;
    }
  }
  return false;
}

// Damaged encodings: a few bytes of a valid one overwritten, inserted or cut
// off. Both sides accept or both reject, and what both accept is the same
// value: our re-encoding, parsed by the peer, equals the peer's own reading.
TEST_P(RoundTrip, DamagedBytesAreAcceptedAndReadAlike) {
  const MessageTypeInfo& type = *GetParam();
  const pb::Message& prototype = peerPrototype(type);
  pb::util::DefaultFieldComparator comparator;
  comparator.set_treat_nan_as_equal(true);
  const pb::LogSilencer quiet;  // the peer logs every string that is not UTF-8
  for (int round = 0; round < kDamagedRoundsPerType; ++round) {
    const uint64_t seed = seedOf(type, round);
    MessageFiller filler(seed);
    std::unique_ptr<pb::Message> original(prototype.New());
    filler.fillRandom(*original);
    std::string bytes = original->SerializeAsString();
    std::mt19937_64 random(seed);
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < edits; ++i) {
      const size_t at = bytes.empty() ? 0 : random() % bytes.size();
      switch (random() % 3) {
        case 0:
          if (!bytes.empty()) bytes[at] = static_cast<char>(random());
          break;
        case 1: bytes.insert(at, 1, static_cast<char>(random())); break;
        default: bytes.resize(at); break;
      }
    }
    SCOPED_TRACE(::testing::Message() << "seed " << seed << ", bytes " << hexOf(bytes));

    std::unique_ptr<pb::Message> peerReading(prototype.New());
    const bool peerAccepts = peerReading->ParseFromString(bytes);
    AnyMessage ours(type);
    const DecodeStatus status = ours.decode(bytes);
    if ((status == DecodeStatus::ok) != peerAccepts && holdsDisputedFieldHeader(bytes, original->GetDescriptor())) continue;
    ASSERT_EQ(status == DecodeStatus::ok, peerAccepts) << "our status: " << protobuf::toString(status);
    if (!peerAccepts) continue;
    std::unique_ptr<pb::Message> ourReading(prototype.New());
    ASSERT_TRUE(ourReading->ParseFromString(ours.serializedBytes()));
    std::string difference;
    pb::util::MessageDifferencer differencer;
    differencer.set_field_comparator(&comparator);
    differencer.set_message_field_comparison(pb::util::MessageDifferencer::EQUIVALENT);
    differencer.ReportDifferencesToString(&difference);
    EXPECT_TRUE(differencer.Compare(*peerReading, *ourReading)) << difference;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryType, RoundTrip, ::testing::ValuesIn(allTypes()),
                         [](const ::testing::TestParamInfo<const MessageTypeInfo*>& typeParam) {
                           std::string name(typeParam.param->protoName);
                           for (char& c : name) {
                             if (c == '.') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace QuorvelAds::testing
