// QuorvelAds: the advertising SDK that an app embeds to show ads from its
// maker's ad server. This umbrella header is what a host includes: the entry
// class, the privacy signals, the log level, the ad units with the banner
// view and sizes, the delegates and adapters a host implements, and the main
// run loop, which the host runs on its main thread and on which the SDK
// delivers its results.
#pragma once

#include "QuorvelAds/QuorvelExport.h"

extern "C" {
// The framework's version data: the numeric project version and its text.
QUORVEL_EXPORT extern const double QuorvelAdsVersionNumber;
QUORVEL_EXPORT extern const unsigned char QuorvelAdsVersionString[];
}

#include "QuorvelAds/core/QVLoggingLevel.h"
#include "QuorvelAds/core/QVPrivacySettings.h"
#include "QuorvelAds/platform/RunLoop.h"
#include "QuorvelAds/presentation/banner/BannerView.h"
#include "QuorvelAds/units/QVBanner.h"
#include "QuorvelAds/units/QVBannerDelegate.h"
#include "QuorvelAds/units/QVConstants.h"
#include "QuorvelAds/units/QVInterstitial.h"
#include "QuorvelAds/units/QVInterstitialDelegate.h"
#include "QuorvelAds/units/QVNative.h"
#include "QuorvelAds/units/QVNativeAdAdapter.h"
#include "QuorvelAds/units/QVNativeDelegate.h"
#include "QuorvelAds/units/QVNativeViewAdapter.h"
#include "QuorvelAds/units/Quorvel.h"
