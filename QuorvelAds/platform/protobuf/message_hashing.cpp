// Hashing of every message type: the walk over the field table with the
// hashing rules of HashVisitor, feeding the hasher's buffer.
#include "QuorvelAds/platform/protobuf/hash_visitor.h"

namespace QuorvelAds::protobuf {

void hashMessage(const MessageTypeInfo& type, const void* message, Hasher& hasher) {
  walkMessage(type, message, HashVisitor(BufferedHashSink(hasher))).sink().finish();
}

void MessageTypeInfo::hashInto(const void* message, Hasher& hasher) const { hashMessage(*this, message, hasher); }

}  // namespace QuorvelAds::protobuf
