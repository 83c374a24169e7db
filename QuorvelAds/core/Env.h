// Env: the settings that ship in the SDK's own Info.plist, and the shared
// overlay colour. Each value is created once, on first use, and never changes
// for the life of the process (changing the file later has no effect).
// A missing or malformed setting is a packaging fault: the process stops at
// the first read, and so it does when the file itself is missing or was
// refused (requireInfoDictionary). Only a file the system let the SDK read
// can show one (Bundle.h): a first use that the system fails throws
// std::system_error, one that memory fails std::bad_alloc, keeping nothing,
// and the next use reads again.
//   "TOLVAR_ADDRESS"           the ad-server address, a string used verbatim
//                              as the start of every remote-call URL (written
//                              without a trailing slash)
//   "AD_DISPLAY_TIMEOUT_SECS"  the interstitials' display time-out in seconds:
//                              a string holding a finite, non-negative decimal
//                              number in the C locale, the whole text (no
//                              white space)
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "QuorvelAds/platform/Bundle.h"
#include "QuorvelAds/platform/ui/Color.h"

namespace QuorvelAds {

class Env {
 public:
  Env() = delete;

  // The SDK bundle's Info.plist string under `key`; nothing when absent or
  // not a string.
  static std::optional<std::string> infoPlistString(std::string_view key);

  static const std::string& tolvarAddress();
  static double adDisplayTimeout();

  // Red, green and blue 43/255, alpha 0.8: the background of the controls
  // that full-screen ads lay over the creative.
  static const Color& overlayColor();

  // The info dictionary of the SDK's bundle. An Info.plist not read whole is
  // a packaging fault, and the process stops with a message that says
  // which: "the SDK's Info.plist is missing from <folder>", or "the SDK's
  // Info.plist <file> is not a regular file" (is larger than
  // kPropertyListFileByteLimit bytes, is malformed).
  static const PlistDictionary& requireInfoDictionary(const Bundle& sdkBundle);

  // The readers behind the once-created values, for a given bundle.
  static std::string readTolvarAddress(const Bundle& sdkBundle);
  static double readAdDisplayTimeout(const Bundle& sdkBundle);
};

// "AD_DISPLAY_TIMEOUT_SECS" as a number: the whole text must form a finite,
// non-negative decimal number in the C locale (an exponent is allowed);
// empty text, white space, trailing characters, hexadecimal, "inf", "nan"
// and negative numbers give nothing.
std::optional<double> parseDisplayTimeout(std::string_view text);

}  // namespace QuorvelAds
