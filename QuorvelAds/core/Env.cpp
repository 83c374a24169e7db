/*
 * Reads the SDK bundle's Info.plist settings behind Env. Each public getter keeps its value in a
 * function-local static made on its first call, so later calls return it without touching the
 * bundle. The read helpers first go through requireInfoDictionary, then look up the key, then, for
 * the time-out, call parseDisplayTimeout. Any failure along that path ends in fatalError rather
 * than a default.
 */
#include "QuorvelAds/core/Env.h"

#include <locale.h>

#include <cmath>
#include <cstdlib>

#include "QuorvelAds/platform/FatalError.h"

namespace QuorvelAds {
namespace {

// The C locale as an object, so that parsing ignores the process's locale.
locale_t cLocale() {
  // Made once, even when several threads make the first call together, and never freed: every
  // parse shares this one locale object.
  static const locale_t locale = [] {
    const locale_t made = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (made == static_cast<locale_t>(nullptr)) fatalError("the C locale is not available");
    return made;
  }();
  return locale;
}

}  // namespace

// Not cached: each call looks the key up in the bundle again.
std::optional<std::string> Env::infoPlistString(std::string_view key) { return Bundle::sdk()->infoString(key); }

const std::string& Env::tolvarAddress() {
  // Heap-allocated and never deleted, so the returned reference stays valid even while statics are
  // destroyed at exit.
  static const auto* const address = new std::string(readTolvarAddress(*Bundle::sdk()));
  return *address;
}

double Env::adDisplayTimeout() {
  static const double timeout = readAdDisplayTimeout(*Bundle::sdk());
  return timeout;
}

const Color& Env::overlayColor() {
  static constexpr Color kOverlay{43.0 / 255.0, 43.0 / 255.0, 43.0 / 255.0, 0.8};
  return kOverlay;
}

const PlistDictionary& Env::requireInfoDictionary(const Bundle& sdkBundle) {
  const PlistDictionary* info = sdkBundle.infoDictionary();
  if (info != nullptr) return *info;
  // A missing file is named by its folder; any other refusal is named by the file's path and its
  // state text.
  if (sdkBundle.infoPlistState() == PlistFileState::missing) {
    fatalError("the SDK's Info.plist is missing from " + sdkBundle.bundlePath().string());
  }
  fatalError("the SDK's Info.plist " + sdkBundle.infoPlistPath().string() + " " +
             plistFileStateText(sdkBundle.infoPlistState()));
}

std::string Env::readTolvarAddress(const Bundle& sdkBundle) {
  std::optional<std::string> address = requireInfoDictionary(sdkBundle).string("TOLVAR_ADDRESS");
  if (!address) fatalError("TOLVAR_ADDRESS is missing from the SDK's Info.plist or is not a string");
  return *address;
}

double Env::readAdDisplayTimeout(const Bundle& sdkBundle) {
  const std::optional<std::string> text = requireInfoDictionary(sdkBundle).string("AD_DISPLAY_TIMEOUT_SECS");
  if (!text) fatalError("AD_DISPLAY_TIMEOUT_SECS is missing from the SDK's Info.plist or is not a string");
  const std::optional<double> seconds = parseDisplayTimeout(*text);
  if (!seconds) fatalError("AD_DISPLAY_TIMEOUT_SECS in the SDK's Info.plist is not a number");
  return *seconds;
}

std::optional<double> parseDisplayTimeout(std::string_view text) {
  // Decimal notation only: this leaves out white space, hexadecimal numbers,
  // "inf" and "nan" before strtod could accept them.
  if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string_view::npos) return std::nullopt;
  const std::string terminated(text);  // strtod needs a terminator
  char* end = nullptr;
  const double value = strtod_l(terminated.c_str(), &end, cLocale());
  // Anything strtod left unread fails the parse: "1-2" stops at the '-', and "." reads nothing at
  // all.
  if (end != terminated.c_str() + terminated.size()) return std::nullopt;
  // Too large a number reads as infinity; "-0" is negative too.
  if (!std::isfinite(value) || std::signbit(value)) return std::nullopt;
  return value;
}

}  // namespace QuorvelAds
