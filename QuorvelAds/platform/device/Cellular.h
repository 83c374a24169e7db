// Cellular services of the device: each service's carrier and current radio
// access technology. Linux has no telephony service: the Linux platform
// holds a settable stand-in (empty until set).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace QuorvelAds {

struct Carrier {
  std::optional<std::string> carrierName;
  std::optional<std::string> mobileCountryCode;
  std::optional<std::string> mobileNetworkCode;
  bool operator==(const Carrier&) const = default;
};

struct CellularServices {
  // Carriers by service identifier, in the order the platform yields them.
  std::vector<std::pair<std::string, Carrier>> carriers;
  // Current radio access technology by service identifier.
  std::map<std::string, std::string> radioAccessTechnologies;
  bool operator==(const CellularServices&) const = default;
};

// The radio access technologies, as the platform names them.
namespace RadioAccessTechnology {
inline constexpr std::string_view kGPRS = "CTRadioAccessTechnologyGPRS";
inline constexpr std::string_view kEdge = "CTRadioAccessTechnologyEdge";
inline constexpr std::string_view kWCDMA = "CTRadioAccessTechnologyWCDMA";
inline constexpr std::string_view kHSDPA = "CTRadioAccessTechnologyHSDPA";
inline constexpr std::string_view kHSUPA = "CTRadioAccessTechnologyHSUPA";
inline constexpr std::string_view kCDMA1x = "CTRadioAccessTechnologyCDMA1x";
inline constexpr std::string_view kCDMAEVDORev0 = "CTRadioAccessTechnologyCDMAEVDORev0";
inline constexpr std::string_view kCDMAEVDORevA = "CTRadioAccessTechnologyCDMAEVDORevA";
inline constexpr std::string_view kCDMAEVDORevB = "CTRadioAccessTechnologyCDMAEVDORevB";
inline constexpr std::string_view keHRPD = "CTRadioAccessTechnologyeHRPD";
inline constexpr std::string_view kLTE = "CTRadioAccessTechnologyLTE";
inline constexpr std::string_view kNRNSA = "CTRadioAccessTechnologyNRNSA";
inline constexpr std::string_view kNR = "CTRadioAccessTechnologyNR";
}  // namespace RadioAccessTechnology

}  // namespace QuorvelAds
