/*
 * Holds the process-wide feature level behind one mutex, starting at kNewest; current() and set()
 * both lock it, so any thread may read or change the level.
 */
#include "QuorvelAds/platform/FeatureLevel.h"

#include <mutex>

namespace QuorvelAds {
namespace {

struct HeldLevel {
  std::mutex mutex;
  OperatingSystemVersion level = FeatureLevel::kNewest;
};

HeldLevel& heldLevel() {
  // Made on first use and never deleted, so calls during static destruction still find it.
  static auto* const held = new HeldLevel;
  return *held;
}

}  // namespace

OperatingSystemVersion FeatureLevel::current() {
  HeldLevel& held = heldLevel();
  std::lock_guard lock(held.mutex);
  return held.level;
}

void FeatureLevel::set(OperatingSystemVersion level) {
  HeldLevel& held = heldLevel();
  std::lock_guard lock(held.mutex);
  held.level = level;
}

}  // namespace QuorvelAds
