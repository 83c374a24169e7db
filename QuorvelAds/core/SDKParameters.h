// The parameter record (Tolvar_SDKParameters) that every ad request, every
// reporter and every bidding token carries: SDK and app versions, the API
// key, the host's SKAdNetwork identifiers, the privacy signals and a fresh
// device snapshot (Device.h). Each build asks its sources anew: the privacy
// flags, the key and the feature level as they stand, and the device facts
// from the platform, which keeps the costly ones (DevicePlatform.h).
//
//   bundle_id         the host bundle's identifier; empty when it has none
//   device            buildSDKDevice; always present
//   user              always present: consent false, is_age_restricted, and
//                     consent_v2 (hasUserConsent) only once consent was set
//   ios_skan_version  by the platform feature level (FeatureLevel.h):
//                     14.6+ "3.0", 14.5+ "2.2", 14.0+ "2.0", 11.3+ "1.0",
//                     older ""
//   regs              always present: gdpr
//   app_version       the host's "CFBundleShortVersionString"; empty when
//                     absent or not text
//   api_key           the stored key at the time of the build
//   sdk_version       the SDK's version
//   ios_skan_ids      the host's SKAdNetwork identifiers, in order
#pragma once

#include <memory>
#include <string>

#include "QuorvelAds/core/Device.h"
#include "QuorvelAds/core/PrivacySignals.h"
#include "QuorvelAds/core/StoredAPIKey.h"
#include "QuorvelAds/platform/Bundle.h"
#include "QuorvelAds/platform/OperatingSystemVersion.h"
#include "QuorvelAds/platform/device/DevicePlatform.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"

namespace QuorvelAds {

// Where a build reads its inputs. The SDK uses process(); tests build their own.
struct SDKParameterSources {
  std::shared_ptr<const DevicePlatform> device;
  std::shared_ptr<const Bundle> hostBundle;
  const PrivacySignals* privacy = nullptr;
  const APIKeyStore* apiKeys = nullptr;
  std::string sdkVersion;

  // The process-wide ones: DevicePlatform::current(), the main bundle,
  // PrivacySignals::shared(), the stored key and the SDK's version.
  static SDKParameterSources process();
};

// A new record. Errors of the device snapshot go to `reportError`, which
// the caller chooses (the shared reporter, or a reporter's own deferral
// while it is being made); it may be empty.
Tolvar_SDKParameters buildSDKParameters(const DeviceErrorHandler& reportError,
                                        const SDKParameterSources& sources = SDKParameterSources::process());

// A new device snapshot copied into a device record:
//   ifa, idfv      standard UUID text (upper case); idfv empty when absent
//   limit_ad_tracking  the advertising identifier is all zero
//   width, height  the main screen's size truncated toward zero (0 when
//                  not finite or out of range)
//   carrier        the carrier's name; empty when absent
//   mccmnc         country code "-" network code, only when both are
//                  present and not empty
//   storage_bytes_available  only when known
// and the other facts as the snapshot has them; android_specific never set.
Tolvar_SDKParameters_SDKDevice buildSDKDevice(std::shared_ptr<const DevicePlatform> platform,
                                              const DeviceErrorHandler& reportError);

// The SKAdNetwork version a feature level supports ("" before 11.3).
std::string skanVersionForFeatureLevel(OperatingSystemVersion level);

}  // namespace QuorvelAds
