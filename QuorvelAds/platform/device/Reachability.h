// Reachability of the general internet, read from the kernel's routing
// tables (/proc/net/route, /proc/net/ipv6_route): reachable when a default
// route is up, over the cellular (WWAN) interface when that route's
// interface is a wwan device (DEVTYPE=wwan in its sysfs uevent). Linux
// connects without on-demand or user-intervention steps, so those flags stay
// clear.
//
// The reading is kept. Reading and parsing both tables costs tens of
// microseconds (most of it the kernel writing the tables out as text), the
// SDK asks at every ad request, and routes change a few times a day. So the
// tables are read again only
//   - after the kernel has announced a change of routes or links: a netlink
//     route socket subscribed to the IPv4 route, IPv6 route and link groups,
//     drained without blocking at an ask, at most once every
//     kAnnouncementCheckInterval on the monitor's clock (a receive is a
//     system call, a microsecond or more, and ad requests may come many a
//     second). An announcement lost because the socket's buffer overran
//     counts as a change. Nothing runs between asks: no thread and no timer,
//     and a change is seen at the first ask a second after the last drain.
//   - when the kept reading has reached kMaximumReadingAge on the monitor's
//     clock, which bounds its age where announcements cannot be had (no
//     netlink in a sandbox) or were missed.
// A thread blocked on the socket would only set a flag that one
// non-blocking receive a second reads as well, and a refresh on a timer
// would tie the reading to one run loop, while any thread may ask.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "QuorvelAds/platform/Clock.h"
#include "QuorvelAds/platform/device/KeptReading.h"

namespace QuorvelAds {

struct ReachabilityFlags {
  bool reachable = false;
  bool isWWAN = false;  // over the cellular interface
  bool connectionRequired = false;
  bool connectionOnTraffic = false;
  bool connectionOnDemand = false;
  bool interventionRequired = false;
  bool operator==(const ReachabilityFlags&) const = default;
};

class ReachabilityMonitor {
 public:
  virtual ~ReachabilityMonitor() = default;
  // The flags now; none when they cannot be read. Callable from any thread.
  virtual std::optional<ReachabilityFlags> currentFlags() const = 0;
};

struct RoutingTablePaths {
  std::filesystem::path ipv4Routes = "/proc/net/route";
  std::filesystem::path ipv6Routes = "/proc/net/ipv6_route";
  std::filesystem::path networkInterfaces = "/sys/class/net";
};

// One reading of the tables: the flags they give; none when neither table
// can be read.
std::optional<ReachabilityFlags> readRoutingTables(const RoutingTablePaths& paths);

// Tells whether the routes may have changed.
class RouteChanges {
 public:
  virtual ~RouteChanges() = default;
  // Whether the routes may have changed since the previous call (also when
  // it cannot tell).
  virtual bool takeChanged() = 0;
};

// The kernel's announcements of route and link changes (see above).
class NetlinkRouteChanges final : public RouteChanges {
 public:
  // None when the socket cannot be opened or subscribed.
  static std::unique_ptr<NetlinkRouteChanges> open();

  ~NetlinkRouteChanges() override;
  NetlinkRouteChanges(const NetlinkRouteChanges&) = delete;
  NetlinkRouteChanges& operator=(const NetlinkRouteChanges&) = delete;

  bool takeChanged() override;

 private:
  explicit NetlinkRouteChanges(int socket) : socket_(socket) {}
  const int socket_;
};

class RoutingTableReachability final : public ReachabilityMonitor {
 public:
  static constexpr Duration kMaximumReadingAge = std::chrono::minutes(1);
  static constexpr Duration kAnnouncementCheckInterval = std::chrono::seconds(1);

  // The system's tables, watched through NetlinkRouteChanges, aged on the
  // main run loop's clock: one monitor for the whole process, made by the
  // first call that finds a table it can read (none until then) and never
  // destroyed.
  static std::shared_ptr<const RoutingTableReachability> system();

  // None when neither table can be read. Without `changes` only the age
  // renews the reading. `clock` must outlive the monitor.
  static std::unique_ptr<RoutingTableReachability> create(RoutingTablePaths paths,
                                                          std::unique_ptr<RouteChanges> changes, const Clock& clock);

  std::optional<ReachabilityFlags> currentFlags() const override;

 private:
  RoutingTableReachability(RoutingTablePaths paths, std::unique_ptr<RouteChanges> changes, const Clock& clock)
      : paths_(std::move(paths)), changes_(std::move(changes)), clock_(clock), kept_(kMaximumReadingAge, clock) {}

  // Whether the routes changed, by the announcements when they are due.
  bool announcedChange() const;

  const RoutingTablePaths paths_;
  // Asked only under kept_'s lock, as checkedAt_ is used.
  const std::unique_ptr<RouteChanges> changes_;
  const Clock& clock_;
  mutable std::optional<MonotonicTime> checkedAt_;
  KeptReading<std::optional<ReachabilityFlags>> kept_;
};

}  // namespace QuorvelAds
