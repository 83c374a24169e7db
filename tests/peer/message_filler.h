// Fills a stock protobuf message of any type through its reflection, from a
// seed, so that benchmarks and differential tests get the same data for every
// generated type without writing a builder per type.
//
// Random mode sets a random subset of the fields, with values biased towards
// the edges of each encoding (0, -1, the limits, varint length boundaries,
// -0.0, infinities, NaN, undeclared enumeration numbers, decomposed and
// non-ASCII text) and, now and then, unknown fields. Full mode sets every
// field (one member of each oneof) to a non-default value, as a realistic,
// fully populated message of a benchmark.
#pragma once

#include <google/protobuf/message.h>

#include <cstdint>
#include <random>
#include <string>

namespace QuorvelAds::testing {

class MessageFiller {
 public:
  explicit MessageFiller(uint64_t seed) : random_(seed) {}

  // Sets a random subset of the fields of `message`, nesting at most
  // `maxDepth` messages deep.
  void fillRandom(google::protobuf::Message& message, int maxDepth = 5);
  // Sets every field of `message`, sub-messages down to `maxDepth` levels,
  // repeated fields with `repeatCount` elements.
  void fillFull(google::protobuf::Message& message, int maxDepth = 3, int repeatCount = 3);

  // Whether any value written since construction was a NaN (equality of
  // such messages is false by definition, so tests compare bytes instead).
  bool producedNaN() const { return producedNaN_; }

 private:
  enum class Mode { random, full };

  void fill(google::protobuf::Message& message, int depth);
  void fillField(google::protobuf::Message& message, const google::protobuf::FieldDescriptor* field, int depth);
  void addUnknownFields(google::protobuf::Message& message);

  bool chance(double probability) { return std::bernoulli_distribution(probability)(random_); }
  uint64_t below(uint64_t bound) { return std::uniform_int_distribution<uint64_t>(0, bound - 1)(random_); }

  int64_t randomInt64();
  int32_t randomInt32();
  uint64_t randomUInt64();
  uint32_t randomUInt32();
  double randomDouble();
  float randomFloat();
  int randomEnumNumber(const google::protobuf::EnumDescriptor* type);
  std::string randomString();
  std::string randomBytes();

  std::mt19937_64 random_;
  Mode mode_ = Mode::random;
  int maxDepth_ = 5;
  int repeatCount_ = 3;
  bool producedNaN_ = false;
};

}  // namespace QuorvelAds::testing
