// QVPrivacySettings: the user's privacy signals as the host knows them. The
// host sets them (on the shared instance) before requesting ads; every ad
// request and bidding token carries the values current at that time. The
// host cannot read them back.
#pragma once

#include <atomic>
#include <cstdint>

#include "QuorvelAds/QuorvelExport.h"

namespace QuorvelAds {

struct PrivacySettingsAccess;

class QUORVEL_EXPORT QVPrivacySettings {
 public:
  // The instance the SDK reads, created on first use.
  static QVPrivacySettings& shared();

  // A fresh instance: consent not set (and counted as given), not GDPR
  // applicable, not age-restricted. The SDK reads only the shared instance.
  QVPrivacySettings();
  QVPrivacySettings(const QVPrivacySettings&) = delete;
  QVPrivacySettings& operator=(const QVPrivacySettings&) = delete;

  // Records the user's consent and that the host has stated it.
  void setHasUserConsent(bool hasUserConsent);
  void setIsGDPRApplicable(bool isGDPRApplicable);
  void setIsAgeRestrictedUser(bool isAgeRestrictedUser);

 private:
  friend struct PrivacySettingsAccess;
  // All four flags in one atomic word, so that a reader on any thread sees
  // a consistent set (consent and whether it was set change together).
  std::atomic<std::uint8_t> flags_;
};

}  // namespace QuorvelAds
