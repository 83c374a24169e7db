// The Linux device facts, read from fixtures laid out like sysfs and procfs.
#include <sys/utsname.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorvelAds/core/Device.h"
#include "QuorvelAds/platform/device/Battery.h"
#include "QuorvelAds/platform/device/LinuxDevicePlatform.h"
#include "QuorvelAds/platform/device/LocaleSettings.h"
#include "QuorvelAds/platform/device/Reachability.h"
#include "QuorvelAds/platform/device/StorageCapacity.h"
#include "QuorvelAds/platform/device/SystemName.h"
#include "platform/support/TemporaryDirectory.h"
#include "support/TestEnvironment.h"

namespace QuorvelAds {
namespace {

using testing::TemporaryDirectory;

// A power-supply folder with one supply per entry: name, then attribute
// files as "attribute=value" pairs.
struct Supply {
  // May contain a slash: the platform test uses "power_supply/BAT0" to nest the supply one level
  // below the root.
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
};

// Creates each supply folder and writes every attribute as its own file, ending in a newline as
// sysfs files do.
void layOut(const TemporaryDirectory& root, const std::vector<Supply>& supplies) {
  for (const Supply& supply : supplies) {
    std::filesystem::create_directories(root.path() / supply.name);
    for (const auto& [attribute, value] : supply.attributes) root.write(supply.name + "/" + attribute, value + "\n");
  }
}

// Each case gets a fresh directory, so supplies from one case never leak into the next.
TEST(BatteryTest, FirstSystemBatteryGivesLevelAndState) {
  struct Case {
    std::string name;
    std::vector<Supply> supplies;
    BatteryStatus status;
  };
  // The Mains supply sits next to the battery in the first case and alone in "no battery", so the
  // reader must skip supplies that are not batteries.
  const Supply mains{"AC", {{"type", "Mains"}, {"online", "1"}}};
  auto battery = [](std::string status, std::string capacity) {
    return Supply{"BAT0", {{"type", "Battery"}, {"status", std::move(status)}, {"capacity", std::move(capacity)}}};
  };
  // Capacity is a percentage turned into a fraction (57 gives 0.57). "Not charging" reads as
  // charging at 80 and as full at 100. A capacity that is not a number, or is above 100, gives
  // level -1, but the state still follows the status. A battery with scope Device, such as a
  // mouse's, counts as no battery.
  const std::vector<Case> cases = {
      {"discharging", {mains, battery("Discharging", "57")}, {0.57f, BatteryState::unplugged}},
      {"charging", {battery("Charging", "3")}, {0.03f, BatteryState::charging}},
      {"full", {battery("Full", "100")}, {1.0f, BatteryState::full}},
      {"held below its threshold", {battery("Not charging", "80")}, {0.8f, BatteryState::charging}},
      {"topped up", {battery("Not charging", "100")}, {1.0f, BatteryState::full}},
      {"unknown status", {battery("Unknown", "40")}, {0.4f, BatteryState::unknown}},
      {"capacity not a number", {battery("Discharging", "lots")}, {-1.0f, BatteryState::unplugged}},
      {"capacity out of range", {battery("Discharging", "120")}, {-1.0f, BatteryState::unplugged}},
      {"no battery", {mains}, {}},
      {"a peripheral's battery",
       {Supply{"hid-mouse", {{"type", "Battery"}, {"scope", "Device"}, {"status", "Discharging"}, {"capacity", "10"}}}},
       {}},
  };
  for (const Case& c : cases) {
    TemporaryDirectory root;
    layOut(root, c.supplies);
    const BatteryStatus status = readBatteryStatus(root.path());
    EXPECT_FLOAT_EQ(status.level, c.status.level) << c.name;
    EXPECT_EQ(status.state, c.status.state) << c.name;
  }
  // A missing root gives the same default status as a folder with no battery.
  EXPECT_EQ(readBatteryStatus("/nonexistent/power_supply"), BatteryStatus{});
}

// Only the profile text "low-power", with its newline trimmed, is true; any other profile or a
// missing file is false.
TEST(BatteryTest, LowPowerModeIsTheLowPowerPlatformProfile) {
  TemporaryDirectory root;
  root.write("profile", "low-power\n");
  EXPECT_TRUE(readLowPowerMode(root.path() / "profile"));
  root.write("profile", "balanced\n");
  EXPECT_FALSE(readLowPowerMode(root.path() / "profile"));
  EXPECT_FALSE(readLowPowerMode(root.path() / "missing"));
}

class RoutingTableTest : public ::testing::Test {
 protected:
  // flags() puts this column header before every IPv4 table, so the reader has to skip the first
  // line.
  static constexpr const char* kIPv4Header =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

  // Writes only the tables passed non-empty, so an empty string leaves that file absent rather
  // than empty. Files written earlier in the same test stay in place.
  std::optional<ReachabilityFlags> flags(const std::string& ipv4, const std::string& ipv6) {
    if (!ipv4.empty()) root.write("route", kIPv4Header + ipv4);
    if (!ipv6.empty()) root.write("ipv6_route", ipv6);
    return readRoutingTables(paths());
  }

  // The third path is the folder of per-interface entries that wwan() fills.
  RoutingTablePaths paths() const {
    return {root.path() / "route", root.path() / "ipv6_route", root.path() / "net"};
  }

  // Marks an interface as a WWAN device by writing DEVTYPE=wwan into its uevent file; the monitor
  // tests rely on this to see a cellular link.
  void wwan(const std::string& interface) {
    std::filesystem::create_directories(root.path() / "net" / interface);
    root.write("net/" + interface + "/uevent", "DEVTYPE=wwan\nINTERFACE=" + interface + "\n");
  }

  TemporaryDirectory root;
};

TEST_F(RoutingTableTest, DefaultRouteMakesTheInternetReachable) {
  // The first row is a subnet route with a nonzero destination and mask, so it does not count. The
  // second has an all-zero destination and mask, making it the default route, and its flags 0003
  // include the up bit.
  const auto reachable = flags(
      "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
      "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
      "");
  ASSERT_TRUE(reachable);
  EXPECT_EQ(*reachable, ReachabilityFlags{.reachable = true});
}

TEST_F(RoutingTableTest, NoDefaultRouteOrADownOrRejectingOneIsNotReachable) {
  // The tables hold only a subnet route; then a default route whose flags 0002 lack the up bit;
  // then an IPv6 table beside another default route.
  EXPECT_EQ(flags("eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n", ""), ReachabilityFlags{});
  EXPECT_EQ(flags("eth0\t00000000\t0100A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n", ""), ReachabilityFlags{});
  // The kernel's IPv6 "unreachable" default route on lo.
  EXPECT_EQ(flags("eth0\t00000000\t0100A8C0\t0202\t0\t0\t100\t00000000\t0\t0\t0\n",
                  "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                  "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n"),
            ReachabilityFlags{});
}

// An IPv6 default route on wlan0 alone is enough for reachable; no IPv4 file exists in this test.
TEST_F(RoutingTableTest, IPv6DefaultRouteCounts) {
  const auto reachable = flags("", "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                                   "fe800000000000000000000000000001 00000400 00000001 00000000 00000003 wlan0\n");
  EXPECT_EQ(reachable, ReachabilityFlags{.reachable = true});
}

// Among default routes the lowest metric (seventh column) decides, not line order. In both tables
// wlan0 comes first: with wwan0 at 50 against 600 the result is WWAN; with wlan0 at 20 against 700
// it is plain reachable.
TEST_F(RoutingTableTest, CheapestDefaultRouteOverAWWANDeviceIsCellular) {
  wwan("wwan0");
  const std::string both =
      "wlan0\t00000000\t0100A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
      "wwan0\t00000000\t00000000\t0001\t0\t0\t50\t00000000\t0\t0\t0\n";
  EXPECT_EQ(flags(both, ""), (ReachabilityFlags{.reachable = true, .isWWAN = true}));
  const std::string wlanFirst =
      "wlan0\t00000000\t0100A8C0\t0003\t0\t0\t20\t00000000\t0\t0\t0\n"
      "wwan0\t00000000\t00000000\t0001\t0\t0\t700\t00000000\t0\t0\t0\n";
  EXPECT_EQ(flags(wlanFirst, ""), ReachabilityFlags{.reachable = true});
}

TEST_F(RoutingTableTest, DefaultRouteAfterManyOthersIsFound) {
  // A router's table runs to many kilobytes; the default route comes last.
  std::string table;
  // 400 rows of 51 bytes make about 20 KB before the default route, so the whole file must be
  // read, not just its start.
  for (int i = 0; i < 400; ++i) table += "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";
  table += "wwan0\t00000000\t00000000\t0001\t0\t0\t50\t00000000\t0\t0\t0";  // no final newline
  wwan("wwan0");
  EXPECT_EQ(flags(table, ""), (ReachabilityFlags{.reachable = true, .isWWAN = true}));
}

TEST_F(RoutingTableTest, NoRoutingTableMeansNoMonitor) {
  // With no table file at all the read gives nullopt rather than empty flags, and create returns
  // null, so there is no monitor.
  EXPECT_EQ(readRoutingTables(paths()), std::nullopt);
  EXPECT_EQ(RoutingTableReachability::create(paths(), nullptr, *SystemClock::shared()), nullptr);
}

// Stands for the kernel's announcements: the test says when routes changed.
// Counts how often the monitor looked.
class AnnouncedRouteChanges final : public RouteChanges {
 public:
  // Both values are shared with the test, which keeps its own handles to set the pending change
  // and read the count after the monitor owns this object.
  AnnouncedRouteChanges(std::shared_ptr<bool> pending, std::shared_ptr<int> looks)
      : pending_(std::move(pending)), looks_(std::move(looks)) {}
  // Each call counts as one look and consumes the pending change, so one announcement causes one
  // re-read.
  bool takeChanged() override {
    ++*looks_;
    return std::exchange(*pending_, false);
  }

 private:
  std::shared_ptr<bool> pending_;
  std::shared_ptr<int> looks_;
};

TEST_F(RoutingTableTest, KeptReadingIsRenewedByAnAnnouncedChangeOrByAge) {
  testing::TestEnvironment env;
  const std::string wlanDefault = "wlan0\t00000000\t0100A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n";
  const std::string wwanDefault = "wwan0\t00000000\t00000000\t0001\t0\t0\t50\t00000000\t0\t0\t0\n";
  const std::string noDefault = "wlan0\t0000A8C0\t00000000\t0001\t0\t0\t600\t00FFFFFF\t0\t0\t0\n";
  wwan("wwan0");
  root.write("route", kIPv4Header + wlanDefault);
  auto announced = std::make_shared<bool>(false);
  auto looks = std::make_shared<int>(0);
  const auto monitor =
      RoutingTableReachability::create(paths(), std::make_unique<AnnouncedRouteChanges>(announced, looks), env.clock());
  ASSERT_NE(monitor, nullptr);
  // The monitor reads the tables once at creation; the wlan default route gives plain reachable.
  EXPECT_EQ(monitor->currentFlags(), ReachabilityFlags{.reachable = true});

  // The default route goes: the kept reading stands until the change is
  // announced, and the announcements are looked at once a second, not at
  // every ask (each ad request asks).
  root.write("route", kIPv4Header + noDefault);
  // The file changed but nothing has been announced, so the kept reading stands.
  EXPECT_EQ(monitor->currentFlags(), ReachabilityFlags{.reachable = true});
  *announced = true;
  for (const Duration wait :
       {Duration(0), RoutingTableReachability::kAnnouncementCheckInterval - std::chrono::nanoseconds(1)}) {
    env.clock().advance(wait);
    EXPECT_EQ(monitor->currentFlags(), ReachabilityFlags{.reachable = true});
  }
  // Only one look happened across the asks at zero and just short of the interval, so the
  // announcement is still pending.
  EXPECT_EQ(*looks, 1);
  env.clock().advance(std::chrono::nanoseconds(1));
  // At exactly the interval the monitor looks again (looks becomes 2), takes the announcement and
  // re-reads: there is no default route now.
  EXPECT_EQ(monitor->currentFlags(), ReachabilityFlags{});
  EXPECT_EQ(*looks, 2);

  // The announcement is used up; a change nobody announced is read once the
  // reading has reached its age limit, and the limit counts from that read.
  root.write("route", kIPv4Header + wwanDefault);
  // Nothing is pending, so the wwan route stays unseen until the reading is kMaximumReadingAge
  // old, counted from the re-read at the interval.
  env.clock().advance(RoutingTableReachability::kMaximumReadingAge - std::chrono::nanoseconds(1));
  EXPECT_EQ(monitor->currentFlags(), ReachabilityFlags{});
  env.clock().advance(std::chrono::nanoseconds(1));
  EXPECT_EQ(monitor->currentFlags(), (ReachabilityFlags{.reachable = true, .isWWAN = true}));
  // A change written just after that read waits a full age again; one nanosecond short, the wwan
  // reading still stands.
  root.write("route", kIPv4Header + wlanDefault);
  env.clock().advance(RoutingTableReachability::kMaximumReadingAge - std::chrono::nanoseconds(1));
  EXPECT_EQ(monitor->currentFlags(), (ReachabilityFlags{.reachable = true, .isWWAN = true}));
}

// The codeset after '.' and the modifier after '@' are dropped, and the language is the part
// before '_'. C, POSIX and an empty setting all map to en_US_POSIX with en.
TEST(LocaleSettingsTest, LocaleIdentifierAndLanguageFromTheSetting) {
  const std::vector<std::pair<std::string, LocaleIdentity>> cases = {
      {"de_AT.UTF-8", {"de_AT", "de"}},
      {"de_AT.UTF-8@euro", {"de_AT", "de"}},
      {"sr_RS@latin", {"sr_RS", "sr"}},
      {"fr", {"fr", "fr"}},
      {"C.UTF-8", {"en_US_POSIX", "en"}},
      {"POSIX", {"en_US_POSIX", "en"}},
      {"", {"en_US_POSIX", "en"}},
  };
  for (const auto& [setting, identity] : cases) EXPECT_EQ(localeFromSetting(setting), identity) << setting;
}

// TZ wins over the file and the link. A leading ':' is stripped, and a path under zoneinfo is cut
// to the zone name. An empty TZ falls through to the file, whose first line is trimmed. A link
// target is cut after zoneinfo even when relative. A blank file together with a link outside
// zoneinfo gives UTC.
TEST(LocaleSettingsTest, TimeZoneFromTZThenEtcTimezoneThenTheLocaltimeLink) {
  EXPECT_EQ(timeZoneFrom("Europe/Vienna", "Asia/Tokyo\n", "/usr/share/zoneinfo/UTC"), "Europe/Vienna");
  EXPECT_EQ(timeZoneFrom(":America/New_York", std::nullopt, std::nullopt), "America/New_York");
  EXPECT_EQ(timeZoneFrom(":/usr/share/zoneinfo/Asia/Tokyo", std::nullopt, std::nullopt), "Asia/Tokyo");
  EXPECT_EQ(timeZoneFrom("", " Asia/Tokyo \nignored\n", std::nullopt), "Asia/Tokyo");
  EXPECT_EQ(timeZoneFrom(std::nullopt, std::nullopt, "../usr/share/zoneinfo/Europe/Paris"), "Europe/Paris");
  EXPECT_EQ(timeZoneFrom(std::nullopt, "\n", "/etc/somewhere"), "UTC");
  EXPECT_EQ(timeZoneFrom(std::nullopt, std::nullopt, std::nullopt), "UTC");
}

TEST(StorageCapacityTest, FreeBytesOfAnExistingFolderOnly) {
  TemporaryDirectory root;
  // The amount depends on the machine, so only an existing folder giving a nonnegative count is
  // checked.
  const std::optional<std::int64_t> free = availableBytes(root.path());
  ASSERT_TRUE(free);
  EXPECT_GE(*free, 0);
  EXPECT_EQ(availableBytes(root.path() / "missing"), std::nullopt);
}

// The home folder is what HOME names, and none without it: the password
// database is never asked, since its name services may load modules of
// their own on the SDK's thread that reads the free storage.
TEST(StorageCapacityTest, TheHomeFolderIsWhatHOMENamesAndNoneWithoutIt) {
  // The environment is process-wide, so HOME is saved here and restored or unset below. The loop
  // uses only EXPECT, so that restore is always reached.
  const char* const saved = std::getenv("HOME");
  const std::optional<std::string> kept = saved != nullptr ? std::optional<std::string>(saved) : std::nullopt;
  struct Case {
    const char* home;  // null: unset
    std::optional<std::filesystem::path> folder;
  };
  // An empty HOME counts the same as an unset one: no folder.
  for (const Case& c : {Case{"/home/player", "/home/player"}, Case{"", std::nullopt}, Case{nullptr, std::nullopt}}) {
    SCOPED_TRACE(c.home != nullptr ? c.home : "(unset)");
    if (c.home != nullptr) {
      setenv("HOME", c.home, 1);
    } else {
      unsetenv("HOME");
    }
    EXPECT_EQ(homeDirectory(), c.folder);
  }
  if (kept) {
    setenv("HOME", kept->c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

TEST(LinuxDevicePlatformTest, RealFactsAndSettableStandIns) {
  // Reads the real uname record. machineField keeps the whole fixed-size field rather than a
  // trimmed string, and its first character must not be empty.
  const SystemNameRecord name = readSystemNameRecord();
  EXPECT_EQ(name.systemName, "Linux");
  EXPECT_EQ(name.machineField.size(), sizeof(utsname::machine));
  EXPECT_NE(name.machineField[0], '\0');

  // A default-built platform reports the kernel release from that record as its system version,
  // the phone idiom and 60 frames per second. Each setter below overrides its value, and the
  // getter then returns it.
  LinuxDevicePlatform platform;
  EXPECT_EQ(platform.advertisingIdentifier(), UUID({}));
  EXPECT_EQ(platform.identifierForVendor(), std::nullopt);
  EXPECT_EQ(platform.systemVersion(), name.release);
  EXPECT_EQ(platform.userInterfaceIdiom(), UserInterfaceIdiom::phone);
  EXPECT_EQ(platform.maximumFramesPerSecond(), 60);
  const UUID identifier = UUID::random();
  platform.setAdvertisingIdentifier(identifier);
  platform.setSystemVersion("17.2");
  platform.setSupportedInterfaceOrientations(kOrientationPortrait);
  platform.setMaximumFramesPerSecond(120);
  EXPECT_EQ(platform.maximumFramesPerSecond(), 120);
  EXPECT_EQ(platform.advertisingIdentifier(), identifier);
  EXPECT_EQ(platform.systemVersion(), "17.2");
  EXPECT_EQ(platform.supportedInterfaceOrientations(nullptr), kOrientationPortrait);
}

// Battery, low-power mode and free storage are read once and kept: every
// later snapshot (one per ad request) takes the kept values until they are
// kSlowFactAge old on the platform's clock.
TEST(LinuxDevicePlatformTest, SlowFactsAreKeptAcrossSnapshotsAndReadAgainOnceTheyHaveAged) {
  testing::TestEnvironment env;
  TemporaryDirectory root;
  std::filesystem::create_directories(root.path() / "home");
  auto setFacts = [&](const std::string& status, const std::string& capacity, const std::string& profile) {
    // BAT0 is nested under power_supply; the test changes the facts by rewriting these files in
    // place.
    layOut(root, {{"power_supply/BAT0", {{"type", "Battery"}, {"status", status}, {"capacity", capacity}}}});
    root.write("platform_profile", profile + "\n");
  };
  setFacts("Discharging", "57", "balanced");
  // Points all three slow readings at the fixture: the supply root, the platform profile and the
  // home folder used for free storage.
  const auto platform = std::make_shared<LinuxDevicePlatform>(
      LinuxDeviceSources{root.path() / "power_supply", root.path() / "platform_profile", root.path() / "home"},
      env.clock());
  using BatteryRecord = Tolvar_SDKParameters_SDKDevice_Battery;
  auto battery = [](float level, BatteryRecord::State state, bool powerSaving) {
    BatteryRecord record;
    record.setLevel(level);
    record.setState(state);
    record.setIsPowerSaveMode(powerSaving);
    return record;
  };
  // The first snapshot reads everything. 57 and Discharging give 0.57 unplugged, "balanced" gives
  // no power saving, and the existing home folder gives a free-storage count.
  const Device first(platform, nullptr);
  EXPECT_EQ(first.battery, battery(0.57f, BatteryRecord::State::unplugged, false));
  ASSERT_TRUE(first.storageBytesAvailable);

  // The supply charges, the profile saves power, the folder goes: the next
  // snapshots, until the readings are a minute old, do not read again.
  setFacts("Charging", "58", "low-power");
  std::filesystem::remove_all(root.path() / "home");
  // Even though every file changed, at zero and one nanosecond short of kSlowFactAge the kept
  // values still come back.
  for (const Duration age : {Duration(0), LinuxDevicePlatform::kSlowFactAge - std::chrono::nanoseconds(1)}) {
    env.clock().advance(age);
    const Device kept(platform, nullptr);
    EXPECT_EQ(kept.battery, first.battery);
    EXPECT_EQ(kept.storageBytesAvailable, first.storageBytesAvailable);
  }
  // Once the readings reach kSlowFactAge they are read again. 58 and Charging give 0.58 charging,
  // low-power gives power saving, and the removed folder gives no storage count.
  env.clock().advance(std::chrono::nanoseconds(1));
  const Device renewed(platform, nullptr);
  EXPECT_EQ(renewed.battery, battery(0.58f, BatteryRecord::State::charging, true));
  EXPECT_EQ(renewed.storageBytesAvailable, std::nullopt);
}

TEST(LinuxDevicePlatformTest, ReachabilityIsOneKeptMonitorOfTheSystemTables) {
  // Empty paths mean the system's own tables; without them there is nothing to monitor, so the
  // test is skipped.
  if (!readRoutingTables({})) GTEST_SKIP() << "no routing table to read here";
  const std::shared_ptr<const ReachabilityMonitor> monitor = LinuxDevicePlatform().reachabilityMonitor();
  ASSERT_NE(monitor, nullptr);
  // Two separately built platforms hand back the same monitor object, so the monitor is not made
  // per platform.
  EXPECT_EQ(LinuxDevicePlatform().reachabilityMonitor(), monitor);
  // The monitor's reading must equal a direct read of the same tables.
  EXPECT_EQ(monitor->currentFlags(), readRoutingTables({}));
}

TEST(LinuxDevicePlatformTest, ScreenSizeSetting) {
  EXPECT_EQ(parseScreenSize("390x844"), (Size{390, 844}));
  // Only "WxH" with two positive integers is accepted. A missing side, zero, a sign, a decimal, a
  // third part or leading space is rejected.
  for (const char* bad : {"", "390", "390x", "x844", "0x844", "-1x5", "390x844x2", " 390x844", "390.5x844"}) {
    EXPECT_EQ(parseScreenSize(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace QuorvelAds
