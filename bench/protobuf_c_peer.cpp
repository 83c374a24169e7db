/*
 * Implements the opaque peer API by treating a Type pointer as a protobuf-c message descriptor and
 * a Message pointer as a protobuf-c message, converting between them with casts. findType searches
 * a fixed list of root descriptors by full name. decode unpacks with an allocator routed to
 * operator new, and destroy must free the tree with that same allocator. encode computes the
 * packed size first, then packs into a buffer of exactly that size.
 */
#include "protobuf_c_peer.h"

#include <protobuf-c/protobuf-c.h>

#include <new>

#include "QuorvelAds/schema/rtb/audience.pb-c.h"
#include "QuorvelAds/schema/rtb/bid.pb-c.h"
#include "QuorvelAds/schema/rtb/bid_request.pb-c.h"
#include "QuorvelAds/schema/tolvar/tolvar.pb-c.h"

namespace QuorvelAds::bench::protobuf_c {
namespace {

// findType searches only these root types, so any other name, nested types included, gives null.
const ProtobufCMessageDescriptor* const kRootTypes[] = {
    &tolvar__ad_response_batch__descriptor,
    &tolvar__sdkparameters__descriptor,
    &tolvar__metric_batch__descriptor,
    &rtb__bid_request__descriptor,
    &rtb__bid__descriptor,
    &rtb__funnel_feature_extraction_hashes__descriptor,
};

// Through the program's operator new, which the benchmarks count; the nothrow
// form, since a C caller cannot pass an exception on (it reports null).
void* allocate(void*, size_t size) { return ::operator new(size, std::nothrow); }
void release(void*, void* pointer) { ::operator delete(pointer); }
ProtobufCAllocator countedAllocator = {&allocate, &release, nullptr};

const ProtobufCMessageDescriptor* descriptorOf(const Type& type) {
  // Type is never defined, so a Type pointer is only ever the address of a descriptor, and the
  // cast back recovers it.
  return reinterpret_cast<const ProtobufCMessageDescriptor*>(&type);
}
const ProtobufCMessage* messageOf(const Message& message) {
  return reinterpret_cast<const ProtobufCMessage*>(&message);
}

}  // namespace

const Type* findType(std::string_view fullName) {
  for (const ProtobufCMessageDescriptor* descriptor : kRootTypes) {
    if (fullName == descriptor->name) return reinterpret_cast<const Type*>(descriptor);
  }
  return nullptr;
}

Message* decode(const Type& type, std::string_view bytes) {
  return reinterpret_cast<Message*>(protobuf_c_message_unpack(
      descriptorOf(type), &countedAllocator, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data())));
}

void destroy(Message* message) {
  if (message != nullptr) {
    // The tree is freed with the same allocator decode passed to unpack, so each of its parts
    // returns through operator delete.
    protobuf_c_message_free_unpacked(reinterpret_cast<ProtobufCMessage*>(message), &countedAllocator);
  }
}

size_t encodedSize(const Message& message) { return protobuf_c_message_get_packed_size(messageOf(message)); }

Encoded encode(const Message& message) {
  Encoded encoded;
  encoded.size = protobuf_c_message_get_packed_size(messageOf(message));
  // Array new matches the delete[] of unique_ptr<uint8_t[]>, and pack then writes exactly the size
  // computed above.
  encoded.bytes.reset(new uint8_t[encoded.size]);
  protobuf_c_message_pack(messageOf(message), encoded.bytes.get());
  return encoded;
}

}  // namespace QuorvelAds::bench::protobuf_c
