/*
 * Builds a device facts record from a DevicePlatform. The constructor copies identifiers, locale,
 * model, screen, battery, audio and storage facts, with text made valid UTF-8. settleConnection
 * then derives the connection type and carrier from reachability flags and cellular services.
 * Problems found while settling go to the error handler, if one is given, and never stop
 * construction. supportedDeviceDimensions later turns the supported orientations into logical
 * sizes.
 */
#include "QuorvelAds/core/Device.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/KeyWindow.h"
#include "QuorvelAds/platform/FeatureLevel.h"
#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/protobuf/unicode.h"

namespace QuorvelAds {
namespace {

// Text facts go into string fields, which must hold valid UTF-8: a locale
// setting or a firmware name with a stray byte would otherwise make every
// record that carries them undecodable at the ad server.
std::string validText(std::string_view text) { return protobuf::makeValidUTF8(text); }

// Keeps absence, so a missing carrier fact stays missing instead of becoming empty text.
std::optional<std::string> validTextIfAny(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return validText(*text);
}

// Any other idiom gives unknownDeviceType, for which supportedDeviceDimensions returns no sizes.
Rtb_DeviceType deviceTypeOf(UserInterfaceIdiom idiom) {
  switch (idiom) {
    case UserInterfaceIdiom::phone:
      return Rtb_DeviceType::phone;
    case UserInterfaceIdiom::pad:
      return Rtb_DeviceType::tablet;
    default:
      return Rtb_DeviceType::unknownDeviceType;
  }
}

Tolvar_SDKParameters_SDKDevice_Battery_State batteryStateOf(BatteryState state) {
  using State = Tolvar_SDKParameters_SDKDevice_Battery_State;
  switch (state) {
    case BatteryState::unplugged:
      return State::unplugged;
    case BatteryState::charging:
      return State::charging;
    case BatteryState::full:
      return State::full;
    default:
      return State::unknownBatteryState;
  }
}

// Reachable without a required connection counts as Wi-Fi. One that needs a connection counts only
// when it is made on traffic or on demand and needs no intervention.
bool isWiFi(const ReachabilityFlags& flags) {
  if (!flags.connectionRequired) return true;
  return (flags.connectionOnTraffic || flags.connectionOnDemand) && !flags.interventionRequired;
}

bool isControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

}  // namespace

// Any byte at or above 0x80 empties the whole field rather than repairing it. Only control bytes
// at the ends are trimmed: "ab\0\0" becomes "ab", while control bytes inside stay.
std::string modelIdentifierFromMachineField(std::string_view field) {
  if (std::any_of(field.begin(), field.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return {};
  }
  while (!field.empty() && isControl(static_cast<unsigned char>(field.front()))) field.remove_prefix(1);
  while (!field.empty() && isControl(static_cast<unsigned char>(field.back()))) field.remove_suffix(1);
  return std::string(field);
}

std::optional<Rtb_ConnectionType> connectionTypeOfRadioAccessTechnology(std::string_view technology,
                                                                        bool knowsNewRadio) {
  namespace RAT = RadioAccessTechnology;
  static constexpr std::array<std::pair<std::string_view, Rtb_ConnectionType>, 11> kTable = {{
      {RAT::kCDMA1x, Rtb_ConnectionType::cellular2G},
      {RAT::kEdge, Rtb_ConnectionType::cellular2G},
      {RAT::kGPRS, Rtb_ConnectionType::cellular2G},
      {RAT::kCDMAEVDORev0, Rtb_ConnectionType::cellular3G},
      {RAT::kCDMAEVDORevA, Rtb_ConnectionType::cellular3G},
      {RAT::kCDMAEVDORevB, Rtb_ConnectionType::cellular3G},
      {RAT::keHRPD, Rtb_ConnectionType::cellular3G},
      {RAT::kHSDPA, Rtb_ConnectionType::cellular3G},
      {RAT::kHSUPA, Rtb_ConnectionType::cellular3G},
      {RAT::kWCDMA, Rtb_ConnectionType::cellular3G},
      {RAT::kLTE, Rtb_ConnectionType::cellular4G},
  }};
  for (const auto& [name, type] : kTable) {
    if (name == technology) return type;
  }
  // The two new-radio names match only when knowsNewRadio is set; otherwise they give nothing,
  // like any unlisted name, and the caller reports them.
  if (knowsNewRadio && (technology == RAT::kNR || technology == RAT::kNRNSA)) return Rtb_ConnectionType::cellular5G;
  return std::nullopt;
}

Device::Device(std::shared_ptr<const DevicePlatform> platform, const DeviceErrorHandler& reportError)
    : platform_(std::move(platform)) {
  const DevicePlatform& facts = *platform_;
  idfa = facts.advertisingIdentifier();
  idfv = facts.identifierForVendor();
  locale = validText(facts.localeIdentifier());
  languageCode = validText(facts.languageCode());
  timeZone = validText(facts.timeZoneIdentifier());
  model = validText(facts.model());
  modelIdentifier = modelIdentifierFromMachineField(facts.machineField());
  operatingSystem = validText(facts.systemName());
  operatingSystemVersion = validText(facts.systemVersion());
  const Size screen = facts.mainScreenSize();
  screenHeight = screen.height;
  screenWidth = screen.width;
  type = deviceTypeOf(facts.userInterfaceIdiom());

  const BatteryStatus batteryStatus = facts.battery();
  battery.setLevel(batteryStatus.level);
  battery.setState(batteryStateOf(batteryStatus.state));
  battery.setIsPowerSaveMode(facts.isLowPowerModeEnabled());

  audio.setVolume(facts.outputVolume());
  audio.setIsMuted(false);

  storageBytesAvailable = facts.availableStorageBytes();

  // Settled last; it may leave connectionType and the carrier fields at their defaults.
  settleConnection(reportError);
}

void Device::settleConnection(const DeviceErrorHandler& reportError) {
  const std::shared_ptr<const ReachabilityMonitor> monitor = platform_->reachabilityMonitor();
  // Without a monitor, the handler, if any, gets reachabilityInitializationFailed with an empty
  // message.
  if (!monitor) {
    if (reportError) reportError(makeSDKError(Tolvar_SDKError::Reason::reachabilityInitializationFailed, ""));
    return;
  }
  const std::optional<ReachabilityFlags> flags = monitor->currentFlags();
  // Missing flags or an unreachable network report nothing, and connectionType keeps its default.
  if (!flags || !flags->reachable) return;
  if (!flags->isWWAN) {
    if (isWiFi(*flags)) connectionType = Rtb_ConnectionType::wifi;
    return;
  }

  const CellularServices services = platform_->cellularServices();
  // Services without a radio technology are skipped. Only the first carrier that has one is used,
  // and the loop returns after it even when its technology was not recognized.
  for (const auto& [service, carrier] : services.carriers) {
    const auto technology = services.radioAccessTechnologies.find(service);
    if (technology == services.radioAccessTechnologies.end()) continue;
    const bool knowsNewRadio = FeatureLevel::isAtLeast(14, 1);
    if (std::optional<Rtb_ConnectionType> found =
            connectionTypeOfRadioAccessTechnology(technology->second, knowsNewRadio)) {
      connectionType = *found;
    } else if (reportError) {
      // The unrecognized technology name becomes the error message, made valid UTF-8.
      reportError(makeSDKError(Tolvar_SDKError::Reason::unknownRadioAccessTechnology, validText(technology->second)));
    }
    // Carrier facts are kept even when the technology was not recognized.
    carrierName = validTextIfAny(carrier.carrierName);
    mobileCountryCode = validTextIfAny(carrier.mobileCountryCode);
    mobileNetworkCode = validTextIfAny(carrier.mobileNetworkCode);
    return;
  }
}

std::vector<Rtb_LogicalSize> Device::supportedDeviceDimensions() const {
  if (type != Rtb_DeviceType::phone && type != Rtb_DeviceType::tablet) return {};
  // The window list belongs to the main thread; a snapshot made elsewhere
  // asks for no window.
  const std::shared_ptr<Window> window = isMainThread() ? keyWindow() : nullptr;
  const InterfaceOrientationMask mask = platform_->supportedInterfaceOrientations(window.get());
  const bool isPhone = type == Rtb_DeviceType::phone;
  std::vector<Rtb_LogicalSize> sizes;
  // Either portrait orientation adds one portrait size, and either landscape orientation one
  // landscape size, portrait first. A phone supporting both gets 320x480, then 480x320.
  if ((mask & (kOrientationPortrait | kOrientationPortraitUpsideDown)) != 0) {
    sizes.push_back(isPhone ? Rtb_LogicalSize::l320X480 : Rtb_LogicalSize::l768X1024);
  }
  if ((mask & (kOrientationLandscapeLeft | kOrientationLandscapeRight)) != 0) {
    sizes.push_back(isPhone ? Rtb_LogicalSize::l480X320 : Rtb_LogicalSize::l1024X768);
  }
  return sizes;
}

}  // namespace QuorvelAds
