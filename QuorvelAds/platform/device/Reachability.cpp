#include "QuorvelAds/platform/device/Reachability.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace QuorvelAds {
namespace {

constexpr unsigned long kRouteUp = 0x0001;      // RTF_UP
constexpr unsigned long kRouteReject = 0x0200;  // RTF_REJECT

struct DefaultRoute {
  std::string interface;
  unsigned long metric = 0;
};

std::optional<unsigned long> number(const std::string& text, int base) {
  try {
    std::size_t used = 0;
    const unsigned long value = std::stoul(text, &used, base);
    if (used != text.size()) return std::nullopt;
    return value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// /proc/net/route: a header line, then
// Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT
// (addresses and flags in hexadecimal, the metric in decimal).
void addIPv4DefaultRoutes(std::istream& table, std::vector<DefaultRoute>& routes) {
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string interface, destination, gateway, flags, refCount, use, metric, mask;
    if (!(fields >> interface >> destination >> gateway >> flags >> refCount >> use >> metric >> mask)) continue;
    const auto flagBits = number(flags, 16);
    const auto metricValue = number(metric, 10);
    if (destination != "00000000" || mask != "00000000" || !flagBits) continue;
    if ((*flagBits & kRouteUp) == 0 || (*flagBits & kRouteReject) != 0) continue;
    routes.push_back({interface, metricValue.value_or(0)});
  }
}

// /proc/net/ipv6_route, no header:
// destination prefix source prefix next-hop metric refcount use flags interface
// (all numbers in hexadecimal).
void addIPv6DefaultRoutes(std::istream& table, std::vector<DefaultRoute>& routes) {
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string destination, prefix, source, sourcePrefix, nextHop, metric, refCount, use, flags, interface;
    if (!(fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >> refCount >> use >> flags >>
          interface)) {
      continue;
    }
    const auto flagBits = number(flags, 16);
    if (destination != std::string(32, '0') || prefix != "00" || !flagBits || interface == "lo") continue;
    if ((*flagBits & kRouteUp) == 0 || (*flagBits & kRouteReject) != 0) continue;
    routes.push_back({interface, number(metric, 16).value_or(0)});
  }
}

bool isWWANInterface(const std::filesystem::path& interfaces, const std::string& name) {
  std::ifstream uevent(interfaces / name / "uevent");
  std::string line;
  while (std::getline(uevent, line)) {
    if (line == "DEVTYPE=wwan") return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<RoutingTableReachability> RoutingTableReachability::create(RoutingTablePaths paths) {
  if (!std::ifstream(paths.ipv4Routes) && !std::ifstream(paths.ipv6Routes)) return nullptr;
  return std::unique_ptr<RoutingTableReachability>(new RoutingTableReachability(std::move(paths)));
}

std::optional<ReachabilityFlags> RoutingTableReachability::currentFlags() const {
  std::ifstream ipv4(paths_.ipv4Routes);
  std::ifstream ipv6(paths_.ipv6Routes);
  if (!ipv4 && !ipv6) return std::nullopt;
  std::vector<DefaultRoute> routes;
  if (ipv4) addIPv4DefaultRoutes(ipv4, routes);
  if (ipv6) addIPv6DefaultRoutes(ipv6, routes);

  ReachabilityFlags flags;
  const DefaultRoute* best = nullptr;
  for (const DefaultRoute& route : routes) {
    if (best == nullptr || route.metric < best->metric) best = &route;
  }
  if (best == nullptr) return flags;
  flags.reachable = true;
  flags.isWWAN = isWWANInterface(paths_.networkInterfaces, best->interface);
  return flags;
}

}  // namespace QuorvelAds
