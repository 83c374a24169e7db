// Reachability of the general internet, read from the kernel's routing
// tables (/proc/net/route, /proc/net/ipv6_route): reachable when a default
// route is up, over the cellular (WWAN) interface when that route's
// interface is a wwan device (DEVTYPE=wwan in its sysfs uevent). Linux
// connects without on-demand or user-intervention steps, so those flags stay
// clear.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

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
  // The flags now; none when they cannot be read.
  virtual std::optional<ReachabilityFlags> currentFlags() const = 0;
};

struct RoutingTablePaths {
  std::filesystem::path ipv4Routes = "/proc/net/route";
  std::filesystem::path ipv6Routes = "/proc/net/ipv6_route";
  std::filesystem::path networkInterfaces = "/sys/class/net";
};

class RoutingTableReachability final : public ReachabilityMonitor {
 public:
  // None when neither routing table can be read. Without paths: the
  // system's, shared by every monitor (a monitor is made per device
  // snapshot, so it must be cheap to make).
  static std::unique_ptr<RoutingTableReachability> create();
  static std::unique_ptr<RoutingTableReachability> create(RoutingTablePaths paths);

  std::optional<ReachabilityFlags> currentFlags() const override;

 private:
  static std::unique_ptr<RoutingTableReachability> create(std::shared_ptr<const RoutingTablePaths> paths);
  explicit RoutingTableReachability(std::shared_ptr<const RoutingTablePaths> paths) : paths_(std::move(paths)) {}
  std::shared_ptr<const RoutingTablePaths> paths_;
};

}  // namespace QuorvelAds
