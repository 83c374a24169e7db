/*
 * Implements HTTPTypes.h's header-value check, fresh owner ids, and case-insensitive header
 * replacement and lookup.
 */
#include "QuorvelAds/platform/http/HTTPTypes.h"

#include <algorithm>
#include <atomic>

namespace QuorvelAds {

bool isValidHeaderValue(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    // The cast keeps bytes of 0x80 and above (UTF-8) from reading as negative, so they pass. Only
    // 0x00-0x1F other than tab, and 0x7F, are refused.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
  });
}

TransferOwner TransferOwner::unique() {
  static std::atomic<std::uint64_t> lastID{0};
  // fetch_add returns the previous count, so the first owner made here gets 1; no owner from
  // `unique` shares the default owner's 0.
  return TransferOwner(lastID.fetch_add(1, std::memory_order_relaxed) + 1);
}

void HTTPRequest::setValue(std::string value, std::string_view field) {
  for (auto& [name, existing] : headerFields) {
    if (sameHeaderField(name, field)) {
      existing = std::move(value);
      return;
    }
  }
  headerFields.emplace_back(std::string(field), std::move(value));
}

std::optional<std::string> HTTPResponse::valueForHeaderField(std::string_view field) const {
  for (const auto& [name, value] : headerFields) {
    if (sameHeaderField(name, field)) return value;
  }
  return std::nullopt;
}

}  // namespace QuorvelAds
