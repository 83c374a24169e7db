// Device: one snapshot of the device and app facts that go into a parameter
// record, read from the platform when it is made; the snapshot keeps nothing
// between builds (what is costly to read, the platform keeps:
// DevicePlatform.h). Only the connection type and the carrier fields are
// settled after the other facts (last, after the storage query).
//
// Connection type: the platform's reachability monitor of the general
// internet is read once. Reachable and not over the cellular interface
// counts as Wi-Fi when no connection is required, or when the connection
// comes on traffic or on demand without user intervention. Over the cellular
// interface, the first service (in the platform's order) that has a current
// radio access technology gives the type (2G to 5G; 5G only from feature
// level 14.1 on, FeatureLevel.h) and the carrier fields. Failures go to the
// error handler: reachabilityInitializationFailed (empty message) when no
// monitor can be made, unknownRadioAccessTechnology (the technology as
// message) for a technology not in the table; the snapshot is made in either
// case.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvelAds/platform/UUID.h"
#include "QuorvelAds/platform/device/DevicePlatform.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"

namespace QuorvelAds {

// Receives the errors found while making a snapshot.
using DeviceErrorHandler = std::function<void(Tolvar_Error)>;

class Device {
 public:
  Device(std::shared_ptr<const DevicePlatform> platform, const DeviceErrorHandler& reportError);

  // The logical sizes an interstitial may use on this device: for a phone
  // 320x480 when a portrait orientation is supported, then 480x320 when a
  // landscape one is; for a tablet 768x1024 and 1024x768 likewise; nothing
  // for other devices. Asked anew at every call, for the key window (for no
  // window off the main thread, which alone may walk the windows).
  std::vector<Rtb_LogicalSize> supportedDeviceDimensions() const;

  UUID idfa{{}};
  std::optional<UUID> idfv;
  std::string locale;
  std::string languageCode;
  std::string timeZone;
  std::string make = "Apple";
  std::string model;
  std::string modelIdentifier;
  std::string operatingSystem;
  std::string operatingSystemVersion;
  double screenHeight = 0;
  double screenWidth = 0;
  Rtb_DeviceType type = Rtb_DeviceType::unknownDeviceType;
  Rtb_ConnectionType connectionType = Rtb_ConnectionType::unknownConnectionType;
  std::optional<std::string> carrierName;
  std::optional<std::string> mobileCountryCode;
  std::optional<std::string> mobileNetworkCode;
  Tolvar_SDKParameters_SDKDevice_Battery battery;
  Tolvar_SDKParameters_SDKDevice_Audio audio;
  std::optional<std::int64_t> storageBytesAvailable;

 private:
  void settleConnection(const DeviceErrorHandler& reportError);

  std::shared_ptr<const DevicePlatform> platform_;
};

// The machine field of the system's name record as text: ASCII with the
// control characters (the zero padding among them) trimmed from both ends;
// empty when a byte is not ASCII.
std::string modelIdentifierFromMachineField(std::string_view field);

// The connection type of a radio access technology; none for a technology
// outside the table. The 5G technologies count only when `knowsNewRadio`.
std::optional<Rtb_ConnectionType> connectionTypeOfRadioAccessTechnology(std::string_view technology,
                                                                        bool knowsNewRadio);

}  // namespace QuorvelAds
