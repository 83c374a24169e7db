/*
 * Before the first test, a global test environment creates a VirtualClock, keeps it in a holder
 * that lasts the whole program, and installs it as the main run loop's clock; virtualMainClock
 * returns it.
 */
#include "VirtualMainLoop.h"

#include <gtest/gtest.h>

#include <memory>

#include "QuorvelAds/platform/RunLoop.h"

namespace QuorvelAds::testing {
namespace {

std::shared_ptr<VirtualClock>& installedClock() {
  // The holder is never deleted, so the clock stays reachable even while statics are destroyed at
  // exit.
  static auto* const clock = new std::shared_ptr<VirtualClock>;
  return *clock;
}

class VirtualMainLoopEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    installedClock() = std::make_shared<VirtualClock>();
    RunLoop::installMainClock(installedClock());
  }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new VirtualMainLoopEnvironment);

}  // namespace

// Call only after the environment's SetUp has run; before that, the held pointer is empty.
VirtualClock& virtualMainClock() { return *installedClock(); }

}  // namespace QuorvelAds::testing
