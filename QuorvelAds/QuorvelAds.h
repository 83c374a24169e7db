// QuorvelAds: the advertising SDK that an app embeds to show ads from its
// maker's ad server. This umbrella header is what a host includes.
#pragma once

#if defined(QUORVEL_BUILDING_SDK)
#define QUORVEL_EXPORT __attribute__((visibility("default")))
#else
#define QUORVEL_EXPORT
#endif

extern "C" {
// The framework's version data: the numeric project version and its text.
QUORVEL_EXPORT extern const double QuorvelAdsVersionNumber;
QUORVEL_EXPORT extern const unsigned char QuorvelAdsVersionString[];
}

#include "QuorvelAds/core/QVLoggingLevel.h"
#include "QuorvelAds/core/QVPrivacySettings.h"
#include "QuorvelAds/core/Quorvel.h"
