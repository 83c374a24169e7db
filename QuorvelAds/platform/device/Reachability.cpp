#include "QuorvelAds/platform/device/Reachability.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

namespace QuorvelAds {
namespace {

constexpr unsigned long kRouteUp = 0x0001;      // RTF_UP
constexpr unsigned long kRouteReject = 0x0200;  // RTF_REJECT

struct DefaultRoute {
  std::string interface;
  unsigned long metric = 0;
};

// The tables are read at every snapshot, so without streams: one read of
// the whole file and views into it.
std::optional<std::string> readWholeFile(const std::filesystem::path& file) {
  const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return std::nullopt;
  std::string contents;
  char buffer[4096];
  while (true) {
    const ssize_t got = read(descriptor, buffer, sizeof buffer);
    if (got > 0) {
      contents.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(descriptor);
  return contents;
}

bool canOpen(const std::filesystem::path& file) {
  const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  close(descriptor);
  return true;
}

// Takes the next line of `text` (without its newline).
std::string_view nextLine(std::string_view& text) {
  const std::size_t end = text.find('\n');
  const std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

bool isFieldSeparator(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The first N white-space separated fields of `line`; false when it has fewer.
template <std::size_t N>
bool splitFields(std::string_view line, std::array<std::string_view, N>& fields) {
  std::size_t at = 0;
  for (std::string_view& field : fields) {
    while (at < line.size() && isFieldSeparator(line[at])) ++at;
    if (at == line.size()) return false;
    const std::size_t start = at;
    while (at < line.size() && !isFieldSeparator(line[at])) ++at;
    field = line.substr(start, at - start);
  }
  return true;
}

std::optional<unsigned long> number(std::string_view text, int base) {
  unsigned long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool isUsable(unsigned long flags) { return (flags & kRouteUp) != 0 && (flags & kRouteReject) == 0; }

// /proc/net/route: a header line, then
// Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT
// (addresses and flags in hexadecimal, the metric in decimal).
void addIPv4DefaultRoutes(std::string_view table, std::vector<DefaultRoute>& routes) {
  nextLine(table);
  while (!table.empty()) {
    // interface, destination, gateway, flags, reference count, use, metric, mask
    std::array<std::string_view, 8> fields;
    if (!splitFields(nextLine(table), fields)) continue;
    const auto flagBits = number(fields[3], 16);
    if (fields[1] != "00000000" || fields[7] != "00000000" || !flagBits || !isUsable(*flagBits)) continue;
    routes.push_back({std::string(fields[0]), number(fields[6], 10).value_or(0)});
  }
}

// /proc/net/ipv6_route, no header:
// destination prefix source prefix next-hop metric refcount use flags interface
// (all numbers in hexadecimal).
void addIPv6DefaultRoutes(std::string_view table, std::vector<DefaultRoute>& routes) {
  constexpr std::string_view kAnyAddress = "00000000000000000000000000000000";
  while (!table.empty()) {
    std::array<std::string_view, 10> fields;
    if (!splitFields(nextLine(table), fields)) continue;
    const auto flagBits = number(fields[8], 16);
    if (fields[0] != kAnyAddress || fields[1] != "00" || !flagBits || fields[9] == "lo") continue;
    if (!isUsable(*flagBits)) continue;
    routes.push_back({std::string(fields[9]), number(fields[5], 16).value_or(0)});
  }
}

bool isWWANInterface(const std::filesystem::path& interfaces, const std::string& name) {
  const std::optional<std::string> uevent = readWholeFile(interfaces / name / "uevent");
  if (!uevent) return false;
  std::string_view lines = *uevent;
  while (!lines.empty()) {
    if (nextLine(lines) == "DEVTYPE=wwan") return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<RoutingTableReachability> RoutingTableReachability::create() {
  static const auto* const systemPaths = new std::shared_ptr<const RoutingTablePaths>(
      std::make_shared<const RoutingTablePaths>());
  return create(*systemPaths);
}

std::unique_ptr<RoutingTableReachability> RoutingTableReachability::create(RoutingTablePaths paths) {
  return create(std::make_shared<const RoutingTablePaths>(std::move(paths)));
}

std::unique_ptr<RoutingTableReachability> RoutingTableReachability::create(
    std::shared_ptr<const RoutingTablePaths> paths) {
  if (!canOpen(paths->ipv4Routes) && !canOpen(paths->ipv6Routes)) return nullptr;
  return std::unique_ptr<RoutingTableReachability>(new RoutingTableReachability(std::move(paths)));
}

std::optional<ReachabilityFlags> RoutingTableReachability::currentFlags() const {
  const std::optional<std::string> ipv4 = readWholeFile(paths_->ipv4Routes);
  const std::optional<std::string> ipv6 = readWholeFile(paths_->ipv6Routes);
  if (!ipv4 && !ipv6) return std::nullopt;
  std::vector<DefaultRoute> routes;
  if (ipv4) addIPv4DefaultRoutes(*ipv4, routes);
  if (ipv6) addIPv6DefaultRoutes(*ipv6, routes);

  ReachabilityFlags flags;
  const DefaultRoute* best = nullptr;
  for (const DefaultRoute& route : routes) {
    if (best == nullptr || route.metric < best->metric) best = &route;
  }
  if (best == nullptr) return flags;
  flags.reachable = true;
  flags.isWWAN = isWWANInterface(paths_->networkInterfaces, best->interface);
  return flags;
}

}  // namespace QuorvelAds
