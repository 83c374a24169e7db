/*
 * Forwards each privacy setter to a PrivacySignals: the shared instance writes
 * PrivacySignals::shared(), which the SDK reads, while any other instance owns a fresh set.
 */
#include "QuorvelAds/core/QVPrivacySettings.h"

#include <new>

#include "QuorvelAds/core/PrivacySignals.h"

namespace QuorvelAds {

QVPrivacySettings& QVPrivacySettings::shared() {
  // Made in static storage, never destroyed: the host's first privacy
  // setting takes no memory, and cannot fail.
  alignas(QVPrivacySettings) static constinit unsigned char room[sizeof(QVPrivacySettings)] = {};
  // Placement new into static bytes takes no heap memory, and no destructor ever runs.
  static QVPrivacySettings* const settings =
      ::new (static_cast<void*>(room)) QVPrivacySettings(PrivacySignals::shared());
  return *settings;
}

// ownSignals_ is declared before signals_, so it already holds the new set when signals_ takes its
// address.
QVPrivacySettings::QVPrivacySettings()
    : ownSignals_(std::make_unique<PrivacySignals>()), signals_(ownSignals_.get()) {}

QVPrivacySettings::QVPrivacySettings(PrivacySignals& signals) : signals_(&signals) {}

QVPrivacySettings::~QVPrivacySettings() = default;

void QVPrivacySettings::setHasUserConsent(bool hasUserConsent) { signals_->setHasUserConsent(hasUserConsent); }

void QVPrivacySettings::setIsGDPRApplicable(bool isGDPRApplicable) { signals_->setIsGDPRApplicable(isGDPRApplicable); }

void QVPrivacySettings::setIsAgeRestrictedUser(bool isAgeRestrictedUser) {
  signals_->setIsAgeRestrictedUser(isAgeRestrictedUser);
}

}  // namespace QuorvelAds
