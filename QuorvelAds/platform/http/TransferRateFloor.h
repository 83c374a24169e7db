// The rate floor of a transfer: the fewest response bytes a second it must
// move, measured over windows of a few seconds, so that a host that drips
// its answer is let go as one that sends nothing is, instead of holding its
// place until the transfer's time limit.
//
// A window opens with the response's first byte (a header line or body
// bytes), since a server slow to send that is the stall limit's business,
// and each hop of a redirect waits for its own first byte again. A window
// is judged once it has run its length: a transfer that moved fewer than
// floor x window bytes in it (floor x the time since the window opened,
// when it is judged late) is too slow; one that moved enough starts the
// next window. A transfer that ends within a window is never judged, so a
// short answer on a slow link passes whatever its rate.
//
// The same judgement also looks ahead, where the response announced the
// length of its body: a window that moved enough for the floor, but at a
// rate at which the rest of the body would come only after the transfer's
// time runs out, shows that the transfer cannot finish, and it is let go
// there rather than at its time limit. Each window asks that again of the
// rate it moved, so a link that speeds up is kept.
//
// TransferRateCheck is the check alone, on the times it is given: the
// transfer's watch (TransferWatch.h) feeds it the bytes as they arrive and
// asks it at the window's end, and tests drive it on made-up times.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "QuorvelAds/platform/Duration.h"

namespace QuorvelAds {

// The underlying errors of a transfer let go for coming too slowly.
inline constexpr const char* kBelowRateFloor = "the response came slower than the transfer's rate floor";
inline constexpr const char* kCannotFinish =
    "at the rate it came, the response's announced length could not come within the transfer's time limit";

struct TransferRateFloor {
  // The fewest bytes a second; zero: no floor.
  std::size_t bytesPerSecond = 0;
  // How long each window runs; zero: no floor.
  Duration window = Duration::zero();

  bool isSet() const { return bytesPerSecond > 0 && window > Duration::zero(); }
  bool operator==(const TransferRateFloor&) const = default;
};

class TransferRateCheck {
 public:
  using Time = std::chrono::steady_clock::time_point;

  // What a window that has run shows.
  enum class Verdict {
    keep,          // none has run yet, or it moved enough: the next one opens
    belowFloor,    // it moved fewer bytes than the floor asks
    cannotFinish,  // at the rate it moved, the rest of the body comes too late
  };

  explicit TransferRateCheck(TransferRateFloor floor = {}) : floor_(floor) {}

  // A new response (a redirect's next hop): no window until its first byte.
  void restart() { open_ = false; }

  // `bytes` of the response arrived at `now`; the first opens a window.
  void moved(std::size_t bytes, Time now);

  // Judges the open window, once it has run its length by `now`: whether it
  // moved too little, or, when `left` bytes of an announced body are still
  // to come, whether at its rate they would come after `deadline`. A window
  // that shows neither is followed by the next, from `now`.
  Verdict judge(Time now, std::optional<std::uint64_t> left = std::nullopt, Time deadline = Time::max());

  // When the open window has run its length, for the transport to look
  // again then; Time::max() while none is open (or there is no floor).
  Time nextCheck() const;

 private:
  TransferRateFloor floor_;
  bool open_ = false;
  Time windowStart_{};
  std::uint64_t bytesInWindow_ = 0;
};

}  // namespace QuorvelAds
