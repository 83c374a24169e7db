// MediaTime: a time of the media stand-ins as the platform's media
// framework gives it: a rational number of seconds (value / timescale) with
// flags saying whether it is valid, rounded, infinite or indefinite, and an
// epoch (which loop of a looping time line it belongs to). The flag numbers
// are the platform's. Plain value, usable on any thread.
#pragma once

#include <cstdint>

namespace QuorvelAds {

struct MediaTime {
  enum Flags : std::uint32_t {
    kValid = 1 << 0,
    kHasBeenRounded = 1 << 1,
    kPositiveInfinity = 1 << 2,
    kNegativeInfinity = 1 << 3,
    kIndefinite = 1 << 4,
  };

  std::int64_t value = 0;
  std::int32_t timescale = 0;
  std::uint32_t flags = 0;  // none: invalid
  std::int64_t epoch = 0;

  static constexpr MediaTime zero() { return MediaTime{0, 1, kValid, 0}; }
  // The time of something not yet known, such as the duration of an item
  // that has not loaded.
  static constexpr MediaTime indefinite() { return MediaTime{0, 0, kValid | kIndefinite, 0}; }

  // `seconds` at `timescale` units per second, rounded to the nearest unit
  // (marked rounded when that changed it). NaN gives an invalid time, the
  // infinities and values beyond the range of `value` infinite ones; a
  // timescale below 1 gives an invalid time.
  static MediaTime fromSeconds(double seconds, std::int32_t timescale);

  bool isValid() const { return (flags & kValid) != 0; }
  bool isIndefinite() const { return isValid() && (flags & kIndefinite) != 0; }
  // Valid, finite and defined: a number of seconds.
  bool isNumeric() const {
    return isValid() && (flags & (kPositiveInfinity | kNegativeInfinity | kIndefinite)) == 0 && timescale > 0;
  }

  // The time in seconds: NaN when invalid or indefinite, an infinity for
  // the infinite times.
  double seconds() const;

  bool operator==(const MediaTime&) const = default;
};

}  // namespace QuorvelAds
