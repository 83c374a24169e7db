// The protobuf-c peer: the SDK's schema files compiled by protoc-c and read
// and written through libprotobuf-c's generic calls, so that the benchmarks
// also measure against a table-driven C runtime on the same bytes.
//
// Its C types stay inside protobuf_c_peer.cpp: their names (`Empty`,
// `BoolValue`) would clash with the stock C++ peer's package-less classes in
// the files that use both peers. Its allocations go through the program's
// operator new, so that the counting allocator sees them as it sees ours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace QuorvelAds::bench::protobuf_c {

// A message type of the peer, and a message tree it decoded; opaque here.
struct Type;
struct Message;

// The type of a full name ("rtb.Bid"), or null when the peer does not list it
// (it lists the root types that the benchmark cases decode).
const Type* findType(std::string_view fullName);

// A fresh message tree decoded from `bytes`, or null when they do not decode.
Message* decode(const Type& type, std::string_view bytes);
// Frees a tree that `decode` made; null does nothing.
void destroy(Message* message);

struct Destroy {
  void operator()(Message* message) const { destroy(message); }
};
using MessagePtr = std::unique_ptr<Message, Destroy>;

// The encoded size, and the encoding written into a fresh buffer of exactly
// that size.
size_t encodedSize(const Message& message);
struct Encoded {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
};
Encoded encode(const Message& message);

}  // namespace QuorvelAds::bench::protobuf_c
