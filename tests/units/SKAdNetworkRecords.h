// SKAdNetwork records as ad responses carry them, and the attribution calls
// the platform heard, for the tests of impressions, click handling and
// overlays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QuorvelAds/platform/store/AdAttribution.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"

namespace QuorvelAds::testing {

// The nonces of a complete record: its own, and its fidelity entries'.
inline constexpr const char* kRecordNonce = "6F0C3C2E-8A44-4B0B-9D5B-0D3C8B1E2A11";
inline constexpr const char* kViewThroughNonce = "1B4E28BA-2FA1-11D2-883F-0016D3CCA427";
inline constexpr const char* kClickThroughNonce = "A5B8C3D2-1E4F-4A6B-8C7D-9E0F1A2B3C4D";

inline Tolvar_SKAdNetwork_Fidelity fidelityEntry(std::int64_t fidelity, std::string nonce, std::string timestamp,
                                                 std::string signature) {
  Tolvar_SKAdNetwork_Fidelity entry;
  entry.setFidelity(fidelity);
  entry.setNonce(std::move(nonce));
  entry.setTimestamp(std::move(timestamp));
  entry.setSignature(std::move(signature));
  return entry;
}

// Every field set and usable, with a view-through (0) and a click-through (1)
// entry that differ from the record's own values.
inline Tolvar_SKAdNetwork completeRecord() {
  Tolvar_SKAdNetwork record;
  record.setVersion("4.0");
  record.setNetwork("k2m8tq4xpn.skadnetwork");
  record.setCampaign("42");
  record.setSource("3000000001");
  record.setDest("1234567890");
  record.setNonce(kRecordNonce);
  record.setTimestamp("1700000000000");
  record.setSignature("record-signature");
  record.setFidelities({fidelityEntry(0, kViewThroughNonce, "1700000000100", "view-signature"),
                        fidelityEntry(1, kClickThroughNonce, "1700000000200", "click-signature")});
  return record;
}

// The kinds of the view-through impression calls the platform heard, in order.
inline std::vector<AdAttribution::Call::Kind> attributionCalls() {
  std::vector<AdAttribution::Call::Kind> kinds;
  for (const AdAttribution::Call& call : AdAttribution::calls()) kinds.push_back(call.kind);
  return kinds;
}

}  // namespace QuorvelAds::testing
