// The user's locale and time zone as a Linux session states them.
//   Locale: the first non-empty of LC_ALL, LC_MESSAGES and LANG, written
//   language[_territory][.codeset][@modifier]; the identifier keeps language
//   and territory ("en_US"), the language code is the language ("en"). The C
//   and POSIX locales (and no setting) are "en_US_POSIX" with language "en".
//   Time zone: TZ (without a leading ":"; a path into a zoneinfo folder gives
//   the name after it), else the first line of /etc/timezone, else the name
//   that /etc/localtime links to inside a zoneinfo folder, else "UTC".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace QuorvelAds {

struct LocaleIdentity {
  std::string identifier;
  std::string languageCode;
  bool operator==(const LocaleIdentity&) const = default;
};

// From a setting such as "de_AT.UTF-8@euro".
LocaleIdentity localeFromSetting(std::string_view setting);
LocaleIdentity currentLocale();

std::string timeZoneFrom(std::optional<std::string_view> tzVariable, std::optional<std::string_view> etcTimezone,
                         std::optional<std::string_view> localtimeTarget);
std::string currentTimeZone();

}  // namespace QuorvelAds
