// QVPrivacySettings: the user's privacy signals as the host knows them. The
// host sets them (on the shared instance) before requesting ads; every ad
// request and bidding token carries the values current at that time. The
// host cannot read them back. The shared instance and the setters take no
// memory: they never throw, also when memory has run out.
#pragma once

#include <memory>

#include "QuorvelAds/QuorvelExport.h"

namespace QuorvelAds {

class PrivacySignals;

class QUORVEL_EXPORT QVPrivacySettings {
 public:
  // The instance the SDK reads, made on first use in static storage, never
  // destroyed.
  static QVPrivacySettings& shared();

  // A fresh instance: consent not set (and counted as given), not GDPR
  // applicable, not age-restricted. The SDK reads only the shared instance.
  QVPrivacySettings();
  ~QVPrivacySettings();
  QVPrivacySettings(const QVPrivacySettings&) = delete;
  QVPrivacySettings& operator=(const QVPrivacySettings&) = delete;

  // Records the user's consent and that the host has stated it.
  void setHasUserConsent(bool hasUserConsent);
  void setIsGDPRApplicable(bool isGDPRApplicable);
  void setIsAgeRestrictedUser(bool isAgeRestrictedUser);

 private:
  // The shared instance, writing to the signals the SDK reads.
  QUORVEL_HIDDEN explicit QVPrivacySettings(PrivacySignals& signals);

  // Where the setters write: the signals the SDK reads for the shared
  // instance, a set of the instance's own for any other.
  std::unique_ptr<PrivacySignals> ownSignals_;
  PrivacySignals* signals_;
};

}  // namespace QuorvelAds
