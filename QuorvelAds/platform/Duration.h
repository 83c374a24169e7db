// Duration: a span of monotonic time (Clock.h), such as the delay of a
// delayed task.
#pragma once

#include <chrono>

namespace QuorvelAds {

using Duration = std::chrono::nanoseconds;

}  // namespace QuorvelAds
