/*
 * Answers the device facts an ad request needs on a Linux machine, from three kinds of source.
 * Fixed facts (the uname record and the DMI model name) are read once in the constructor and kept
 * in const members, so their getters take no lock. Costly facts (time zone, battery, low-power
 * mode, free storage) each sit in a KeptReading that is given its reader at every ask and ages on
 * the constructor's clock. The remaining facts are plain values under mutex_, stored by the public
 * setters and returned by their getters.
 */
#include "QuorvelAds/platform/device/LinuxDevicePlatform.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <utility>

#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/device/LocaleSettings.h"
#include "QuorvelAds/platform/device/StorageCapacity.h"

namespace QuorvelAds {
namespace {

constexpr Size kDefaultScreenSize{390, 844};

// Read when the platform is constructed: an unset or unparsable value such as "0x800" or "wide"
// gives 390 x 844, while "1920x1080" gives 1920 x 1080.
Size screenSizeSetting() {
  const char* setting = std::getenv("QUORVEL_SCREEN_SIZE");
  if (setting == nullptr) return kDefaultScreenSize;
  return parseScreenSize(setting).value_or(kDefaultScreenSize);
}

// How long a kept time zone serves before it is read again.
constexpr Duration kTimeZoneAge = std::chrono::minutes(1);

std::string readModelName() {
  std::ifstream file("/sys/class/dmi/id/product_name");
  std::string name;
  if (file && std::getline(file, name)) {
    while (!name.empty() && (name.back() == ' ' || name.back() == '\r')) name.pop_back();
    if (!name.empty()) return name;
  }
  return "Linux";
}

std::optional<int> positiveNumber(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a decimal number above zero: "844" passes, while "844 ", "+844", "-3"
  // and "0" are all rejected.
  if (error != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Size> parseScreenSize(std::string_view text) {
  // Splits at the first 'x', so "390x844x2" leaves "844x2" as the height and fails.
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const std::optional<int> width = positiveNumber(text.substr(0, x));
  const std::optional<int> height = positiveNumber(text.substr(x + 1));
  if (!width || !height) return std::nullopt;
  return Size{static_cast<double>(*width), static_cast<double>(*height)};
}

LinuxDevicePlatform& LinuxDevicePlatform::shared() {
  // Allocated on the first call and never deleted, so the instance stays usable while static
  // objects are destroyed at exit.
  static auto* const platform = new LinuxDevicePlatform;
  return *platform;
}

const Clock& LinuxDevicePlatform::defaultClock() { return EventLoop::main().clock(); }

// Members are initialised in declaration order, so systemVersion_ can copy the kernel release only
// because systemNameRecord_ is declared before it; swapping those declarations would read an
// unbuilt record.
LinuxDevicePlatform::LinuxDevicePlatform(LinuxDeviceSources sources, const Clock& clock)
    : systemNameRecord_(readSystemNameRecord()),
      model_(readModelName()),
      sources_(std::move(sources)),
      timeZone_(kTimeZoneAge, clock),
      battery_(kSlowFactAge, clock),
      lowPowerMode_(kSlowFactAge, clock),
      storage_(kSlowFactAge, clock),
      advertisingIdentifier_(UUID({})),
      systemVersion_(systemNameRecord_.release),
      mainScreenSize_(screenSizeSetting()) {}

UUID LinuxDevicePlatform::advertisingIdentifier() const {
  std::lock_guard lock(mutex_);
  return advertisingIdentifier_;
}

std::optional<UUID> LinuxDevicePlatform::identifierForVendor() const {
  std::lock_guard lock(mutex_);
  return identifierForVendor_;
}

std::string LinuxDevicePlatform::localeIdentifier() const { return currentLocale().identifier; }

std::string LinuxDevicePlatform::languageCode() const { return currentLocale().languageCode; }

// Served from timeZone_, which calls currentTimeZone again once its reading is kTimeZoneAge old.
std::string LinuxDevicePlatform::timeZoneIdentifier() const { return timeZone_.get(currentTimeZone); }

// model_ and systemNameRecord_ are const after construction, so these getters take no lock.
std::string LinuxDevicePlatform::model() const { return model_; }

std::string LinuxDevicePlatform::machineField() const { return systemNameRecord_.machineField; }

std::string LinuxDevicePlatform::systemName() const { return systemNameRecord_.systemName; }

std::string LinuxDevicePlatform::systemVersion() const {
  std::lock_guard lock(mutex_);
  return systemVersion_;
}

Size LinuxDevicePlatform::mainScreenSize() const {
  std::lock_guard lock(mutex_);
  return mainScreenSize_;
}

int LinuxDevicePlatform::maximumFramesPerSecond() const {
  std::lock_guard lock(mutex_);
  return maximumFramesPerSecond_;
}

UserInterfaceIdiom LinuxDevicePlatform::userInterfaceIdiom() const {
  std::lock_guard lock(mutex_);
  return idiom_;
}

// The window is ignored: every window gets the same mask.
InterfaceOrientationMask LinuxDevicePlatform::supportedInterfaceOrientations(const Window*) const {
  std::lock_guard lock(mutex_);
  return orientations_;
}

std::shared_ptr<const ReachabilityMonitor> LinuxDevicePlatform::reachabilityMonitor() const {
  // May be null: the process-wide monitor exists only once a routing table could be opened.
  return RoutingTableReachability::system();
}

CellularServices LinuxDevicePlatform::cellularServices() const {
  std::lock_guard lock(mutex_);
  return cellularServices_;
}

BatteryStatus LinuxDevicePlatform::battery() const {
  return battery_.get([this] { return readBatteryStatus(sources_.powerSupplies); });
}

bool LinuxDevicePlatform::isLowPowerModeEnabled() const {
  return lowPowerMode_.get([this] { return readLowPowerMode(sources_.platformProfile); });
}

float LinuxDevicePlatform::outputVolume() const {
  std::lock_guard lock(mutex_);
  return outputVolume_;
}

std::optional<std::int64_t> LinuxDevicePlatform::availableStorageBytes() const {
  return storage_.get([this]() -> std::optional<std::int64_t> {
    // storageFolder wins when set; otherwise HOME is looked up at each renewal, and with HOME
    // unset or empty the kept figure is none.
    const std::optional<std::filesystem::path> folder =
        sources_.storageFolder ? sources_.storageFolder : homeDirectory();
    if (!folder) return std::nullopt;
    return availableBytes(*folder);
  });
}

// Each setter only stores its value under mutex_; the matching getter returns it from its next
// call on.
void LinuxDevicePlatform::setAdvertisingIdentifier(UUID identifier) {
  std::lock_guard lock(mutex_);
  advertisingIdentifier_ = identifier;
}

void LinuxDevicePlatform::setIdentifierForVendor(std::optional<UUID> identifier) {
  std::lock_guard lock(mutex_);
  identifierForVendor_ = identifier;
}

void LinuxDevicePlatform::setCellularServices(CellularServices services) {
  std::lock_guard lock(mutex_);
  cellularServices_ = std::move(services);
}

void LinuxDevicePlatform::setOutputVolume(float volume) {
  std::lock_guard lock(mutex_);
  outputVolume_ = volume;
}

void LinuxDevicePlatform::setSystemVersion(std::string version) {
  std::lock_guard lock(mutex_);
  systemVersion_ = std::move(version);
}

void LinuxDevicePlatform::setUserInterfaceIdiom(UserInterfaceIdiom idiom) {
  std::lock_guard lock(mutex_);
  idiom_ = idiom;
}

void LinuxDevicePlatform::setMainScreenSize(Size size) {
  std::lock_guard lock(mutex_);
  mainScreenSize_ = size;
}

void LinuxDevicePlatform::setSupportedInterfaceOrientations(InterfaceOrientationMask mask) {
  std::lock_guard lock(mutex_);
  orientations_ = mask;
}

void LinuxDevicePlatform::setMaximumFramesPerSecond(int framesPerSecond) {
  std::lock_guard lock(mutex_);
  maximumFramesPerSecond_ = framesPerSecond;
}

}  // namespace QuorvelAds
