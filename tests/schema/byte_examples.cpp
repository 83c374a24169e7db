/*
 * Runs the example tables: a built value must serialize to its hex, report that size and decode
 * from it to an equal value that serializes identically; a re-encoded input must serialize to the
 * output, which must then decode and serialize to itself.
 */
#include "byte_examples.h"

#include <gtest/gtest.h>

#include "support/bytes.h"

namespace QuorvelAds::testing {

using protobuf::AnyMessage;
using protobuf::DecodeStatus;

void checkBuiltExamples(std::span<const BuiltExample> examples) {
  for (const BuiltExample& example : examples) {
    SCOPED_TRACE(example.name);
    const AnyMessage built = example.build();
    const std::string expected = bytesFromHex(example.hex);
    EXPECT_EQ(hexOf(built.serializedBytes()), hexOf(expected));
    EXPECT_EQ(built.type().encodedSize(built.value()), expected.size());
    AnyMessage read(built.type());
    // ASSERT returns from the whole function, so a failed decode skips every later example.
    ASSERT_EQ(read.decode(expected), DecodeStatus::ok);
    EXPECT_TRUE(read == built);
    EXPECT_EQ(hexOf(read.serializedBytes()), hexOf(expected));
  }
}

void checkReencodedExamples(std::span<const ReencodedExample> examples) {
  for (const ReencodedExample& example : examples) {
    SCOPED_TRACE(example.name);
    AnyMessage read(*example.type);
    ASSERT_EQ(read.decode(bytesFromHex(example.input)), DecodeStatus::ok);
    const std::string output = bytesFromHex(example.output);
    EXPECT_EQ(hexOf(read.serializedBytes()), hexOf(output));
    AnyMessage again(*example.type);
    ASSERT_EQ(again.decode(output), DecodeStatus::ok);
    EXPECT_TRUE(again == read);
    EXPECT_EQ(hexOf(again.serializedBytes()), hexOf(output));
  }
}

}  // namespace QuorvelAds::testing
