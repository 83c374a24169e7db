// PrivacySignals: the user's privacy signals as the host set them through
// QVPrivacySettings, which writes them here; the SDK reads the shared set
// (the host itself cannot read them back). All four flags sit in one atomic
// word, so that a reader on any thread sees a consistent set (consent and
// whether it was set change together).
#pragma once

#include <atomic>
#include <cstdint>

namespace QuorvelAds {

struct PrivacyFlags {
  bool consentSet = false;      // the host has called setHasUserConsent
  bool hasUserConsent = true;   // as last set; true until then
  bool isAgeRestrictedUser = false;
  bool isGDPRApplicable = false;

  bool operator==(const PrivacyFlags&) const = default;
};

class PrivacySignals {
 public:
  // The set the SDK reads, which QVPrivacySettings::shared() writes.
  static PrivacySignals& shared();

  // Consent not set (and counted as given), not GDPR applicable, not
  // age-restricted.
  PrivacySignals();
  PrivacySignals(const PrivacySignals&) = delete;
  PrivacySignals& operator=(const PrivacySignals&) = delete;

  // Records the user's consent and that the host has stated it.
  void setHasUserConsent(bool hasUserConsent);
  void setIsGDPRApplicable(bool isGDPRApplicable);
  void setIsAgeRestrictedUser(bool isAgeRestrictedUser);

  // One consistent snapshot of the four flags.
  PrivacyFlags read() const;

 private:
  std::atomic<std::uint8_t> flags_;
};

}  // namespace QuorvelAds
