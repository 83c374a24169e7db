/*
 * Stores the four privacy flags as bits of one atomic byte. Each setter changes its bits through
 * update's compare-and-swap loop, and read takes a single acquire load and splits it into a
 * PrivacyFlags snapshot, so a reader never sees a half-applied change.
 */
#include "QuorvelAds/core/PrivacySignals.h"

#include <type_traits>

namespace QuorvelAds {
namespace {

constexpr std::uint8_t kConsentSet = 1 << 0;
constexpr std::uint8_t kHasUserConsent = 1 << 1;
constexpr std::uint8_t kAgeRestricted = 1 << 2;
constexpr std::uint8_t kGDPRApplicable = 1 << 3;

// Sets the bits `set` and clears the bits `clear`, in one atomic step.
void update(std::atomic<std::uint8_t>& flags, std::uint8_t set, std::uint8_t clear) {
  std::uint8_t current = flags.load(std::memory_order_relaxed);
  // On failure compare_exchange_weak reloads current, so the loop retries against what another
  // thread just wrote and no concurrent flag change is lost; a spurious failure simply retries.
  while (!flags.compare_exchange_weak(current, static_cast<std::uint8_t>((current & ~clear) | set),
                                      std::memory_order_acq_rel, std::memory_order_relaxed)) {
  }
}

void setFlag(std::atomic<std::uint8_t>& flags, std::uint8_t flag, bool on) {
  update(flags, on ? flag : 0, on ? 0 : flag);
}

}  // namespace

PrivacySignals& PrivacySignals::shared() {
  // Nothing to destroy, and no memory to make it: a host's first privacy
  // setting cannot fail.
  static_assert(std::is_trivially_destructible_v<PrivacySignals>);
  static PrivacySignals signals;
  return signals;
}

PrivacySignals::PrivacySignals() : flags_(kHasUserConsent) {}

void PrivacySignals::setHasUserConsent(bool hasUserConsent) {
  // Both bits change in one step: false sets kConsentSet and clears kHasUserConsent.
  update(flags_, static_cast<std::uint8_t>(kConsentSet | (hasUserConsent ? kHasUserConsent : 0)),
         hasUserConsent ? 0 : kHasUserConsent);
}

void PrivacySignals::setIsGDPRApplicable(bool isGDPRApplicable) {
  setFlag(flags_, kGDPRApplicable, isGDPRApplicable);
}

void PrivacySignals::setIsAgeRestrictedUser(bool isAgeRestrictedUser) {
  setFlag(flags_, kAgeRestricted, isAgeRestrictedUser);
}

PrivacyFlags PrivacySignals::read() const {
  const std::uint8_t flags = flags_.load(std::memory_order_acquire);
  return PrivacyFlags{(flags & kConsentSet) != 0, (flags & kHasUserConsent) != 0, (flags & kAgeRestricted) != 0,
                      (flags & kGDPRApplicable) != 0};
}

}  // namespace QuorvelAds
