// The main run loop of this test program runs on a VirtualClock, installed
// before the first test.
#pragma once

#include "QuorvelAds/platform/VirtualClock.h"

namespace QuorvelAds::testing {

VirtualClock& virtualMainClock();

}  // namespace QuorvelAds::testing
