// Whether the last presentation and the last dismissal of a view controller
// were animated (none yet: not animated). The headless controllers change no
// timing for an animation; tests read here what the SDK asked for. Main
// thread only, like the controllers.
#pragma once

#include "QuorvelAds/platform/ui/ViewController.h"

namespace QuorvelAds {

bool wasPresentedAnimated(const ViewController& controller);
bool wasDismissedAnimated(const ViewController& controller);

}  // namespace QuorvelAds
