// Quorvel: the SDK's entry class. A host hands over its API key, reads the
// SDK version and stores a log level here; every operation is a class-level
// (static) one, so the host never needs an instance.
//
// Start-up: nothing in the SDK runs when the library is loaded, and
// initWithAPIKey makes no network call; it starts the network library and
// the TLS library behind it, once per process, so that their one try at it
// comes as the app starts. Call it once, on the main thread, after setting
// the privacy signals (QVPrivacySettings). Memory that runs out in a
// start-up call (initWithAPIKey, sdkVersion, biddingToken, a unit's
// initialiser) throws std::bad_alloc, also while the SDK reads its own
// Info.plist or the app's, or while the network library starts (nothing of
// that start is kept: the next call makes it again); and the system that
// fails such a read (a host holding every descriptor under its limit, no
// permission, an I/O error) makes it throw std::system_error, whose what()
// names the call and the file ("open /path/Info.plist: Too many open
// files"). Nothing of such a read is kept, and the next call reads the file
// again. The SDK reads each file once: only a call that reads one may throw
// so (until a call has read both). A file that is not a regular one of at
// most 4 MiB, or is malformed, is refused, at once and never taken for a
// missing one: the app's is named in the log and the start goes on without
// it; the SDK's, a packaging fault, stops the process at the SDK's first use
// of it, saying why.
//
// The units are made, called and released on the main thread, like
// initWithAPIKey and biddingToken; a Debug build of the SDK stops the process
// at a call of them from another thread, naming the function.
//
// Memory: initWithAPIKey, sdkVersion, biddingToken and the unit initialisers
// throw std::bad_alloc when memory runs out, and std::system_error when the
// system fails a read of an Info.plist (above), having changed nothing (no
// key stored, no unit made), so that the host may call them again; logLevel
// and setLogLevel take no memory and never throw.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "QuorvelAds/QuorvelExport.h"
#include "QuorvelAds/core/QVLoggingLevel.h"
#include "QuorvelAds/platform/ui/Geometry.h"
#include "QuorvelAds/units/QVBanner.h"
#include "QuorvelAds/units/QVInterstitial.h"
#include "QuorvelAds/units/QVNative.h"

namespace QuorvelAds {

class QUORVEL_EXPORT Quorvel {
 public:
  Quorvel() = default;

  // Checks that the app's Info.plist lists the network's SKAdNetwork
  // identifier and stores the first non-empty key (made valid UTF-8); an
  // empty key, a missing identifier and a second call are written to the
  // log, and so is, at the first call, an ad-server address in the SDK's own
  // Info.plist that is missing, not an http or https URL, or the placeholder
  // it installs with. A key with control characters, or longer than 4,096
  // bytes, cannot be sent in a header field: it is refused with an error in
  // the log. Ad requests made without a stored key fail.
  static void initWithAPIKey(std::string_view apiKey);

  // The SDK's version, from "CFBundleShortVersionString" of the SDK's own
  // Info.plist. A missing or non-text version is a packaging fault: the
  // process stops.
  static std::string sdkVersion();

  // A bidding token for the publisher's header-bidding auction: the standard
  // base64 text of the scrambled parameter record (device facts, privacy
  // signals, stored key, versions), built anew at every call. Read it on the
  // main thread; it is never written to the log.
  static std::string biddingToken();

  // The stored log level (raw value 0 until set). A value outside the four
  // levels is stored and given back unchanged.
  static QVLoggingLevel logLevel();
  static void setLogLevel(QVLoggingLevel level);

  // A new native ad unit for the ad server's unit `adUnitID` (made valid
  // UTF-8), owned by the caller. Needs no API key yet; each call gives an
  // independent unit, also for an identifier used before.
  static std::shared_ptr<QVNative> initNativeAdUnitFor(std::string_view adUnitID);

  // A new banner ad unit for the ad server's unit `adUnitID` (made valid
  // UTF-8) and a banner of `size` points (QVConstants, or the host's own),
  // owned by the caller. Needs no API key yet; each call gives an
  // independent unit, also for an identifier used before.
  static std::shared_ptr<QVBanner> initBannerAdUnitFor(std::string_view adUnitID, Size size);

  // A new interstitial ad unit for the ad server's unit `adUnitID` (made
  // valid UTF-8), owned by the caller. Needs no API key yet; each call gives
  // an independent unit, also for an identifier used before.
  static std::shared_ptr<QVInterstitial> initInterstitialAdUnitFor(std::string_view adUnitID);
};

}  // namespace QuorvelAds
