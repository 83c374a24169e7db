// What a host uses first, where memory ran out before it did: the main run
// loop and the privacy settings are made in static storage, so the host's
// RunLoop::main(), run() and stop() and its privacy setters take no memory,
// and a host's loop that catches what leaves run() never spins on the
// loop's own want of memory. Each case runs in a process of its own, where
// nothing has made them yet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "QuorvelAds/core/PrivacySignals.h"
#include "QuorvelAds/core/QVPrivacySettings.h"
#include "QuorvelAds/platform/RunLoop.h"
#include "protobuf/failing_allocator.h"

namespace QuorvelAds {
namespace {

using testing::AllocationFailure;

// Whether the host's first RunLoop::main(), stop() and run(), in the guide's
// loop that catches what leaves run(), went without an allocation.
bool mainRunLoopRunsWithoutMemory() {
  testing::armAllocationFailure(AllocationFailure::fromThenOn, 0);
  int caught = 0;
  RunLoop::main().stop();
  for (;;) {
    try {
      RunLoop::main().run();
      break;
    } catch (const std::bad_alloc&) {
      if (++caught == 3) break;
    }
  }
  return !testing::disarmAllocationFailure() && caught == 0;
}

// Whether the host's first privacy settings went without an allocation, and
// hold.
bool privacyIsSetWithoutMemory() {
  testing::armAllocationFailure(AllocationFailure::fromThenOn, 0);
  bool threw = false;
  try {
    QVPrivacySettings& privacy = QVPrivacySettings::shared();
    privacy.setHasUserConsent(false);
    privacy.setIsGDPRApplicable(true);
    privacy.setIsAgeRestrictedUser(true);
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  const PrivacyFlags expected{
      .consentSet = true, .hasUserConsent = false, .isAgeRestrictedUser = true, .isGDPRApplicable = true};
  return !testing::disarmAllocationFailure() && !threw && PrivacySignals::shared().read() == expected;
}

TEST(FirstUseWithoutMemoryDeathTest, TheMainRunLoopIsMadeAndRunsWithoutMemory) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(mainRunLoopRunsWithoutMemory() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(FirstUseWithoutMemoryDeathTest, ThePrivacySettingsAreSetWithoutMemory) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(privacyIsSetWithoutMemory() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace QuorvelAds
