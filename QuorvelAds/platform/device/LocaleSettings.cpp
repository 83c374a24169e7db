/*
 * Derives the user's locale identity and time-zone name from the environment and two system files.
 * currentLocale and currentTimeZone gather the raw inputs, while localeFromSetting and
 * timeZoneFrom hold the parsing rules as functions of those inputs alone.
 */
#include "QuorvelAds/platform/device/LocaleSettings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace QuorvelAds {
namespace {

constexpr std::string_view kZoneinfo = "zoneinfo/";

std::string trimmed(std::string_view text) {
  const std::string_view space = " \t\r\n";
  const std::size_t first = text.find_first_not_of(space);
  // All-blank text returns empty, so a whitespace-only /etc/timezone counts as no name.
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(space) - first + 1));
}

std::optional<std::string_view> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

// The zone name after "zoneinfo/" in a path; the text itself otherwise.
std::string zoneName(std::string_view text) {
  const std::size_t at = text.rfind(kZoneinfo);
  if (at != std::string_view::npos) return std::string(text.substr(at + kZoneinfo.size()));
  return std::string(text);
}

}  // namespace

LocaleIdentity localeFromSetting(std::string_view setting) {
  // Cuts at the codeset or modifier, then keeps the text before '_' as the language:
  // "de_AT.UTF-8@euro" gives "de_AT" and "de", "fr" gives "fr" and "fr", and "C.UTF-8" reduces to
  // "C" and so to the POSIX default.
  std::string_view name = setting.substr(0, setting.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return {"en_US_POSIX", "en"};
  const std::string_view language = name.substr(0, name.find('_'));
  return {std::string(name), std::string(language)};
}

LocaleIdentity currentLocale() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    // A variable that is set but empty is skipped, so LC_ALL="" falls through to LC_MESSAGES.
    if (std::optional<std::string_view> value = environment(variable); value && !value->empty()) {
      return localeFromSetting(*value);
    }
  }
  return localeFromSetting({});
}

std::string timeZoneFrom(std::optional<std::string_view> tzVariable, std::optional<std::string_view> etcTimezone,
                         std::optional<std::string_view> localtimeTarget) {
  if (tzVariable) {
    std::string_view tz = *tzVariable;
    // ":/usr/share/zoneinfo/Europe/Berlin" loses its colon and then everything up to the last
    // "zoneinfo/", leaving "Europe/Berlin"; "UTC" is returned as it stands.
    if (!tz.empty() && tz.front() == ':') tz.remove_prefix(1);
    if (!tz.empty()) return zoneName(tz);
  }
  if (etcTimezone) {
    std::string firstLine = trimmed(etcTimezone->substr(0, etcTimezone->find('\n')));
    if (!firstLine.empty()) return firstLine;
  }
  // "../usr/share/zoneinfo/Asia/Tokyo" gives "Asia/Tokyo", while a target ending in "zoneinfo/"
  // leaves an empty name and falls through to UTC.
  if (localtimeTarget && localtimeTarget->find(kZoneinfo) != std::string_view::npos) {
    std::string name = zoneName(*localtimeTarget);
    if (!name.empty()) return name;
  }
  return "UTC";
}

std::string currentTimeZone() {
  std::optional<std::string> etcTimezone;
  if (std::ifstream file("/etc/timezone"); file) {
    etcTimezone.emplace();
    std::getline(file, *etcTimezone);
  }
  std::optional<std::string> localtimeTarget;
  std::error_code error;
  // Only a symbolic link has a target; a regular file at /etc/localtime sets the error and gives
  // none.
  const std::filesystem::path target = std::filesystem::read_symlink("/etc/localtime", error);
  if (!error) localtimeTarget = target.string();
  return timeZoneFrom(environment("TZ"), etcTimezone, localtimeTarget);
}

}  // namespace QuorvelAds
