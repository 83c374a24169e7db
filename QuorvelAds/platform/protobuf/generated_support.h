// Everything that generated message code includes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "QuorvelAds/platform/protobuf/binary_encoding.h"
#include "QuorvelAds/platform/protobuf/enum_support.h"
#include "QuorvelAds/platform/protobuf/hash_visitor.h"
#include "QuorvelAds/platform/protobuf/list.h"
#include "QuorvelAds/platform/protobuf/message.h"
#include "QuorvelAds/platform/protobuf/message_box.h"
#include "QuorvelAds/platform/protobuf/message_lifecycle.h"
#include "QuorvelAds/platform/protobuf/reader.h"
#include "QuorvelAds/platform/protobuf/storage.h"
#include "QuorvelAds/platform/protobuf/text_format.h"
#include "QuorvelAds/platform/protobuf/unicode.h"

namespace QuorvelAds::protobuf {

// The value of a string field or member that is not set.
const std::string& emptyString();

// String fields compare as Unicode text (canonical equivalence).
inline bool stringEqual(const std::string& a, const std::string& b) { return unicodeEqual(a, b); }

}  // namespace QuorvelAds::protobuf
