/*
 * Turns the kernel's routing tables into reachability flags and decides when to read them again.
 * The two table parsers collect usable default routes, and readRoutingTables picks the one with
 * the lowest metric and checks its interface's uevent for a wwan device. NetlinkRouteChanges
 * drains a non-blocking route socket to report whether anything was announced;
 * RoutingTableReachability asks it at most once per kAnnouncementCheckInterval and hands that
 * answer, with the table reader, to its KeptReading. system() holds one process-wide monitor
 * behind a mutex.
 */
#include "QuorvelAds/platform/device/Reachability.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/WholeFile.h"
#include "QuorvelAds/platform/device/SystemFile.h"

namespace QuorvelAds {
namespace {

constexpr unsigned long kRouteUp = 0x0001;      // RTF_UP
constexpr unsigned long kRouteReject = 0x0200;  // RTF_REJECT

struct DefaultRoute {
  std::string interface;
  unsigned long metric = 0;
};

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
    // A line that ends before the Nth field fails, so callers skip short and blank lines.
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
  // Trailing text rejects the number: "0003x" is none, not 3.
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
    // nextLine has already consumed the row, so skipping it still moves the loop on.
    if (!splitFields(nextLine(table), fields)) continue;
    const auto flagBits = number(fields[3], 16);
    // A default route has destination and mask both zero; flags 0003 carry the up bit and pass,
    // while a row without the up bit or with the reject bit is left out.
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
    // The zero destination with prefix length "00" is the IPv6 default route; loopback rows are
    // dropped before the flags are checked.
    if (fields[0] != kAnyAddress || fields[1] != "00" || !flagBits || fields[9] == "lo") continue;
    if (!isUsable(*flagBits)) continue;
    // The metric is hexadecimal here, so "00000400" is 1024; an unparsable metric counts as 0.
    routes.push_back({std::string(fields[9]), number(fields[5], 16).value_or(0)});
  }
}

bool canOpenATable(const RoutingTablePaths& paths) {
  return canOpenSystemFile(paths.ipv4Routes) || canOpenSystemFile(paths.ipv6Routes);
}

bool isWWANInterface(const std::filesystem::path& interfaces, const std::string& name) {
  const std::optional<std::string> uevent = readWholeFile(interfaces / name / "uevent");
  if (!uevent) return false;
  std::string_view lines = *uevent;
  while (!lines.empty()) {
    // Lines are compared whole, so "DEVTYPE=wwan" must stand alone on its line.
    if (nextLine(lines) == "DEVTYPE=wwan") return true;
  }
  return false;
}

}  // namespace

std::optional<ReachabilityFlags> readRoutingTables(const RoutingTablePaths& paths) {
  const std::optional<std::string> ipv4 = readWholeFile(paths.ipv4Routes);
  const std::optional<std::string> ipv6 = readWholeFile(paths.ipv6Routes);
  if (!ipv4 && !ipv6) return std::nullopt;
  std::vector<DefaultRoute> routes;
  if (ipv4) addIPv4DefaultRoutes(*ipv4, routes);
  if (ipv6) addIPv6DefaultRoutes(*ipv6, routes);

  ReachabilityFlags flags;
  const DefaultRoute* best = nullptr;
  for (const DefaultRoute& route : routes) {
    // Strict less-than keeps the first of equal metrics, and IPv4 rows come before IPv6 ones: eth0
    // at 100 and wwan0 at 700 choose eth0, whose uevent alone then decides isWWAN.
    if (best == nullptr || route.metric < best->metric) best = &route;
  }
  // Readable tables with no usable default route give flags with reachable false; only unreadable
  // tables give none.
  if (best == nullptr) return flags;
  flags.reachable = true;
  flags.isWWAN = isWWANInterface(paths.networkInterfaces, best->interface);
  return flags;
}

std::unique_ptr<NetlinkRouteChanges> NetlinkRouteChanges::open() {
  const int descriptor = socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (descriptor < 0) return nullptr;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  // Subscribes to link, IPv4 route and IPv6 route announcements; the socket was opened
  // non-blocking so takeChanged never waits.
  address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
  if (bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(descriptor);
    return nullptr;
  }
  return std::unique_ptr<NetlinkRouteChanges>(new NetlinkRouteChanges(descriptor));
}

NetlinkRouteChanges::~NetlinkRouteChanges() { close(socket_); }

bool NetlinkRouteChanges::takeChanged() {
  // Only whether anything came matters: a longer message is cut to the
  // buffer and the rest of it dropped, as for any datagram.
  char message[256];
  bool changed = false;
  while (true) {
    // Loops until the queue is empty, so one call drains every pending announcement and reports
    // them as a single change.
    const ssize_t got = recv(socket_, message, sizeof message, MSG_DONTWAIT);
    if (got > 0) {
      changed = true;
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Drained without error: report whether anything came. A zero-length receive or any other
      // error takes the branch below and counts as a change.
      return changed;
    } else {
      // ENOBUFS: the kernel dropped announcements. Anything else: no telling.
      return true;
    }
  }
}

std::shared_ptr<const RoutingTableReachability> RoutingTableReachability::system() {
  // Both statics are allocated and never freed, so system() stays callable while static objects
  // are destroyed at exit.
  static auto* const mutex = new std::mutex;
  static auto* const made = new std::shared_ptr<const RoutingTableReachability>;
  std::lock_guard lock(*mutex);
  // Without a table the socket would go unused: ask again at the next call.
  if (!*made && canOpenATable(RoutingTablePaths{})) {
    *made = create(RoutingTablePaths{}, NetlinkRouteChanges::open(), EventLoop::main().clock());
  }
  // Stays null, and is tried again at the next call, while no table can be opened or create fails.
  return *made;
}

std::unique_ptr<RoutingTableReachability> RoutingTableReachability::create(RoutingTablePaths paths,
                                                                           std::unique_ptr<RouteChanges> changes,
                                                                           const Clock& clock) {
  if (!canOpenATable(paths)) return nullptr;
  return std::unique_ptr<RoutingTableReachability>(
      new RoutingTableReachability(std::move(paths), std::move(changes), clock));
}

bool RoutingTableReachability::announcedChange() const {
  if (!changes_) return false;
  const MonotonicTime now = clock_.now();
  // Asks at 0 s, 0.4 s and 1.1 s drain the socket at 0 s and 1.1 s; the ask at 0.4 s reports no
  // change.
  if (checkedAt_ && now - *checkedAt_ < kAnnouncementCheckInterval) return false;
  checkedAt_ = now;
  // Announcements that arrive between drains wait in the socket and are all counted at the next
  // drain.
  return changes_->takeChanged();
}

std::optional<ReachabilityFlags> RoutingTableReachability::currentFlags() const {
  // The first function reports an announced change and the second reads both tables; kept_ is
  // built with kMaximumReadingAge as its age limit.
  return kept_.get([this] { return announcedChange(); }, [this] { return readRoutingTables(paths_); });
}

}  // namespace QuorvelAds
