#include "QuorvelAds/core/QVPrivacySettings.h"

#include "QuorvelAds/core/PrivacySignals.h"

namespace QuorvelAds {

QVPrivacySettings& QVPrivacySettings::shared() {
  static auto* const settings = new QVPrivacySettings(PrivacySignals::shared());
  return *settings;
}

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
