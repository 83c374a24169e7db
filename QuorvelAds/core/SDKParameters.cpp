/*
 * Builds the parameter record from a set of sources: process() gathers the process-wide ones, and
 * buildSDKParameters reads the privacy flags once, fills the device part through buildSDKDevice
 * and takes the rest from the host bundle, the key store and the feature level. Each call reads
 * every source anew.
 */
#include "QuorvelAds/core/SDKParameters.h"

#include "QuorvelAds/core/CheckedConversion.h"
#include "QuorvelAds/core/PrivacySignals.h"
#include "QuorvelAds/core/SDKVersion.h"
#include "QuorvelAds/core/SKAdNetworkIdentifiers.h"
#include "QuorvelAds/platform/FeatureLevel.h"

namespace QuorvelAds {

SDKParameterSources SDKParameterSources::process() {
  return SDKParameterSources{DevicePlatform::current(), Bundle::main(), &PrivacySignals::shared(), &apiKeyStore(),
                             QuorvelAds::sdkVersion()};
}

// Checked newest first, so the first threshold met wins: 14.5.2 fails 14.6 and gets "2.2".
std::string skanVersionForFeatureLevel(OperatingSystemVersion version) {
  if (version.isAtLeast(14, 6)) return "3.0";
  if (version.isAtLeast(14, 5)) return "2.2";
  if (version.isAtLeast(14, 0)) return "2.0";
  if (version.isAtLeast(11, 3)) return "1.0";
  return "";
}

Tolvar_SDKParameters_SDKDevice buildSDKDevice(std::shared_ptr<const DevicePlatform> platform,
                                              const DeviceErrorHandler& reportError) {
  // The Device snapshot gathers the facts; errors it meets go to reportError, which the caller
  // chose.
  const Device device(std::move(platform), reportError);
  Tolvar_SDKParameters_SDKDevice record;
  record.setIfa(device.idfa.uuidString());
  record.setLimitAdTracking(device.idfa == UUID({}));
  record.setDeviceType(device.type);
  record.setHardwareVersion(device.modelIdentifier);
  record.setLanguage(device.languageCode);
  record.setMake(device.make);
  record.setModel(device.model);
  record.setOs(device.operatingSystem);
  record.setOsVersion(device.operatingSystemVersion);
  // truncatedInt64 gives nothing for a size not finite or out of range, which becomes 0; 390.7
  // becomes 390.
  record.setWidth(truncatedInt64(device.screenWidth).value_or(0));
  record.setHeight(truncatedInt64(device.screenHeight).value_or(0));
  record.setCarrier(device.carrierName.value_or(""));
  // Presence is checked before dereferencing, then emptiness, so "310" and "260" give "310-260"
  // and a missing or empty code leaves mccmnc unset.
  if (device.mobileCountryCode && device.mobileNetworkCode && !device.mobileCountryCode->empty() &&
      !device.mobileNetworkCode->empty()) {
    record.setMccmnc(*device.mobileCountryCode + "-" + *device.mobileNetworkCode);
  }
  record.setConnectionType(device.connectionType);
  record.setIdfv(device.idfv ? device.idfv->uuidString() : "");
  record.setSupportedDeviceDimensions(device.supportedDeviceDimensions());
  record.setLocale(device.locale);
  record.setTimeZone(device.timeZone);
  record.setBattery(device.battery);
  record.setAudio(device.audio);
  if (device.storageBytesAvailable) record.setStorageBytesAvailable(*device.storageBytesAvailable);
  return record;
}

Tolvar_SDKParameters buildSDKParameters(const DeviceErrorHandler& reportError, const SDKParameterSources& sources) {
  // A single read, so consent, age and GDPR all come from one snapshot even if the host changes
  // them meanwhile.
  const PrivacyFlags privacy = sources.privacy->read();
  const Bundle& host = *sources.hostBundle;

  Tolvar_SDKParameters record;
  record.setBundleID(host.bundleIdentifier().value_or(""));
  record.setDevice(buildSDKDevice(sources.device, reportError));

  Tolvar_SDKParameters_SDKUser& user = record.mutableUser();
  // consent is always false; the stated consent travels only in consent_v2, set only once the host
  // has called setHasUserConsent.
  user.setConsent(false);
  user.setIsAgeRestricted(privacy.isAgeRestrictedUser);
  if (privacy.consentSet) {
    BoolValue consent;
    consent.setValue(privacy.hasUserConsent);
    user.setConsentV2(std::move(consent));
  }

  record.setIosSkanVersion(skanVersionForFeatureLevel(FeatureLevel::current()));
  record.mutableRegs().setGdpr(privacy.isGDPRApplicable);
  record.setAppVersion(host.infoString("CFBundleShortVersionString").value_or(""));
  record.setApiKey(sources.apiKeys->key());
  record.setSdkVersion(sources.sdkVersion);
  record.setIosSkanIds(readSKAdNetworkIdentifiers(host));
  return record;
}

}  // namespace QuorvelAds
