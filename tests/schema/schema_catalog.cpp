/*
 * Builds the lists declared in schema_catalog.h by concatenating the per-file spans that the
 * generated headers expose. The tessival file comes first, then the rtb files in one fixed order.
 * Each public function keeps its vector in a function-local static, which is built once on the
 * first call and is thread-safe under C++11 rules, so the spans it returns stay valid for the rest
 * of the program. allSchemaMessageTypes puts the two tolvar files in front of the same rtb and
 * tessival list, and packageOf splits a proto name at its first dot.
 */
#include "schema_catalog.h"

#include <cctype>

#include "QuorvelAds/schema/rtb/adexp_metric.qv.h"
#include "QuorvelAds/schema/rtb/app_event.qv.h"
#include "QuorvelAds/schema/rtb/attribution_event.qv.h"
#include "QuorvelAds/schema/rtb/audience.qv.h"
#include "QuorvelAds/schema/rtb/beacon_loss.qv.h"
#include "QuorvelAds/schema/rtb/bid.qv.h"
#include "QuorvelAds/schema/rtb/bid_request.qv.h"
#include "QuorvelAds/schema/rtb/click_params.qv.h"
#include "QuorvelAds/schema/rtb/device_id.qv.h"
#include "QuorvelAds/schema/rtb/enums.qv.h"
#include "QuorvelAds/schema/rtb/exchange_blocks.qv.h"
#include "QuorvelAds/schema/rtb/geo.qv.h"
#include "QuorvelAds/schema/rtb/impression_click.qv.h"
#include "QuorvelAds/schema/rtb/install.qv.h"
#include "QuorvelAds/schema/rtb/no_bid_reason.qv.h"
#include "QuorvelAds/schema/rtb/pod_data.qv.h"
#include "QuorvelAds/schema/rtb/postback.qv.h"
#include "QuorvelAds/schema/rtb/processing.qv.h"
#include "QuorvelAds/schema/rtb/skadnetwork.qv.h"
#include "QuorvelAds/schema/rtb/tracker.qv.h"
#include "QuorvelAds/schema/rtb/user_data.qv.h"
#include "QuorvelAds/schema/rtb/wire_enums.qv.h"
#include "QuorvelAds/schema/tessival/tessival.qv.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"
#include "QuorvelAds/schema/tolvar/wrappers.qv.h"

namespace QuorvelAds::testing {

namespace {

// Copies the elements of each span, in argument order, into one new vector; an empty argument list
// gives an empty vector. T is named explicitly at every call.
template <class T>
std::vector<T> joined(std::initializer_list<std::span<const T>> parts) {
  std::vector<T> all;
  for (const std::span<const T> part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The tessival file and every rtb file, in the order the SDK's schema list names them.
std::vector<const protobuf::MessageTypeInfo*> rtbAndTessivalMessageList() {
  // Returns a fresh vector on each call. Both the cached rtb and tessival list and the all-schema
  // list are built from it, so the file order is written only here.
  return joined<const protobuf::MessageTypeInfo*>({
      schema::messageTypesOf_QuorvelAds_schema_tessival_tessival(),
      schema::messageTypesOf_QuorvelAds_schema_rtb_wire_enums(),
      schema::messageTypesOf_QuorvelAds_schema_rtb_no_bid_reason(),
      schema::messageTypesOf_QuorvelAds_schema_rtb_processing(),
      schema::messageTypesOf_QuorvelAds_schema_rtb_enums(),
      schema::messageTypesOf_QuorvelAds_schema_rtb_geo(),
      schema::messageTypesOf_QuorvelAds_schema_rtb_audience(),
      schema::messageTypesOf_QuorvelAds_schema_rtb_user_data(),
      schema::messageTypesOf_QuorvelAds_schema_rtb_pod_data(),
      schema::messageTypesOf_QuorvelAds_schema_rtb_skadnetwork(),
      schema::messageTypesOf_QuorvelAds_schema_rtb_bid_request(),
      schema::messageTypesOf_QuorvelAds_schema_rtb_bid(),
      schema::messageTypesOf_QuorvelAds_schema_rtb_tracker(),
      schema::messageTypesOf_QuorvelAds_schema_rtb_exchange_blocks(),
      schema::messageTypesOf_QuorvelAds_schema_rtb_impression_click(),
      schema::messageTypesOf_QuorvelAds_schema_rtb_attribution_event(),
      schema::messageTypesOf_QuorvelAds_schema_rtb_install(),
      schema::messageTypesOf_QuorvelAds_schema_rtb_app_event(),
      schema::messageTypesOf_QuorvelAds_schema_rtb_postback(),
      schema::messageTypesOf_QuorvelAds_schema_rtb_beacon_loss(),
      schema::messageTypesOf_QuorvelAds_schema_rtb_device_id(),
      schema::messageTypesOf_QuorvelAds_schema_rtb_adexp_metric(),
      schema::messageTypesOf_QuorvelAds_schema_rtb_click_params(),
  });
}

}  // namespace

std::span<const protobuf::MessageTypeInfo* const> rtbAndTessivalMessageTypes() {
  // The static is built on the first call only. The span refers to that static, so it stays valid
  // after return.
  static const std::vector<const protobuf::MessageTypeInfo*> types = rtbAndTessivalMessageList();
  return types;
}

std::span<const protobuf::EnumTypeInfo> rtbAndTessivalEnumTypes() {
  // Lists the enum tables in the same file order as the message list. Unlike the message list, it
  // holds copies of the EnumTypeInfo values themselves, not pointers.
  static const std::vector<protobuf::EnumTypeInfo> types = joined<protobuf::EnumTypeInfo>({
      schema::enumTypesOf_QuorvelAds_schema_tessival_tessival(),
      schema::enumTypesOf_QuorvelAds_schema_rtb_wire_enums(),
      schema::enumTypesOf_QuorvelAds_schema_rtb_no_bid_reason(),
      schema::enumTypesOf_QuorvelAds_schema_rtb_processing(),
      schema::enumTypesOf_QuorvelAds_schema_rtb_enums(),
      schema::enumTypesOf_QuorvelAds_schema_rtb_geo(),
      schema::enumTypesOf_QuorvelAds_schema_rtb_audience(),
      schema::enumTypesOf_QuorvelAds_schema_rtb_user_data(),
      schema::enumTypesOf_QuorvelAds_schema_rtb_pod_data(),
      schema::enumTypesOf_QuorvelAds_schema_rtb_skadnetwork(),
      schema::enumTypesOf_QuorvelAds_schema_rtb_bid_request(),
      schema::enumTypesOf_QuorvelAds_schema_rtb_bid(),
      schema::enumTypesOf_QuorvelAds_schema_rtb_tracker(),
      schema::enumTypesOf_QuorvelAds_schema_rtb_exchange_blocks(),
      schema::enumTypesOf_QuorvelAds_schema_rtb_impression_click(),
      schema::enumTypesOf_QuorvelAds_schema_rtb_attribution_event(),
      schema::enumTypesOf_QuorvelAds_schema_rtb_install(),
      schema::enumTypesOf_QuorvelAds_schema_rtb_app_event(),
      schema::enumTypesOf_QuorvelAds_schema_rtb_postback(),
      schema::enumTypesOf_QuorvelAds_schema_rtb_beacon_loss(),
      schema::enumTypesOf_QuorvelAds_schema_rtb_device_id(),
      schema::enumTypesOf_QuorvelAds_schema_rtb_adexp_metric(),
      schema::enumTypesOf_QuorvelAds_schema_rtb_click_params(),
  });
  return types;
}

std::span<const protobuf::MessageTypeInfo* const> allSchemaMessageTypes() {
  // An immediately invoked lambda, so the static can be built in several steps and still be
  // initialized once.
  static const std::vector<const protobuf::MessageTypeInfo*> types = [] {
    std::vector<const protobuf::MessageTypeInfo*> all = joined<const protobuf::MessageTypeInfo*>({
        schema::messageTypesOf_QuorvelAds_schema_tolvar_wrappers(),
        schema::messageTypesOf_QuorvelAds_schema_tolvar_tolvar(),
    });
    // Reuses the rtb and tessival list so that part of the order matches
    // rtbAndTessivalMessageTypes exactly.
    const std::vector<const protobuf::MessageTypeInfo*> rest = rtbAndTessivalMessageList();
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  }();
  return types;
}

// Returns the text before the first dot, but only if there is a dot and the name starts with a
// lowercase letter. For example, "rtb.BidRequest.App" has its dot at 3 and gives "rtb", while
// "Int64Value" has no dot and gives "". The result views into the argument, so it must not outlive
// it.
std::string_view packageOf(std::string_view protoName) {
  const size_t dot = protoName.find('.');
  if (dot == std::string_view::npos || !std::islower(static_cast<unsigned char>(protoName[0]))) return {};
  return protoName.substr(0, dot);
}

}  // namespace QuorvelAds::testing
