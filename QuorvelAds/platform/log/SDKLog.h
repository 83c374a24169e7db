// sdkLog: the SDK's one log handle (subsystem "com.quorvel.ads", category
// "quorvelads"), writing to stderr. Created on first use, never destroyed.
// Arguments not marked public show as "<private>"; setting the environment
// variable QUORVEL_LOG_PRIVATE_DATA=1 before the first use shows them (a
// debugging aid; secrets are never passed to the log at all).
#pragma once

#include "QuorvelAds/platform/log/LogHandle.h"

namespace QuorvelAds {

inline constexpr const char* kSDKLogSubsystem = "com.quorvel.ads";
inline constexpr const char* kSDKLogCategory = "quorvelads";

LogHandle& sdkLog();

}  // namespace QuorvelAds
