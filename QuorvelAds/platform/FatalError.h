// Stopping the process on a fault that cannot be recovered from, such as a
// packaging fault of the framework (a missing configuration value): the
// message goes to stderr and the process aborts.
#pragma once

#include <string_view>

namespace QuorvelAds {

[[noreturn]] void fatalError(std::string_view message);

}  // namespace QuorvelAds
