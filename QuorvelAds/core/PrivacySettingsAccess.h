// The SDK's read access to the host's privacy signals (the host itself
// cannot read them back).
#pragma once

#include "QuorvelAds/core/QVPrivacySettings.h"

namespace QuorvelAds {

struct PrivacyFlags {
  bool consentSet = false;      // the host has called setHasUserConsent
  bool hasUserConsent = true;   // as last set; true until then
  bool isAgeRestrictedUser = false;
  bool isGDPRApplicable = false;

  bool operator==(const PrivacyFlags&) const = default;
};

struct PrivacySettingsAccess {
  // One consistent snapshot of the four flags.
  static PrivacyFlags read(const QVPrivacySettings& settings);
};

}  // namespace QuorvelAds
