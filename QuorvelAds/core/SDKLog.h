// sdkLog, the SDK's one log handle, is made in the platform layer
// (platform/log/SDKLog.h), whose run loops write to it too; the code above
// the platform includes it from here.
#pragma once

#include "QuorvelAds/platform/log/SDKLog.h"
