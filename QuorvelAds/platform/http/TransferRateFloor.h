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
// TransferRateCheck is the check alone, on the times it is given: the curl
// transport feeds it the bytes as they arrive and asks it at the window's
// end, and tests drive it on made-up times.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "QuorvelAds/platform/Duration.h"

namespace QuorvelAds {

// The underlying error of a transfer let go for coming too slowly.
inline constexpr const char* kBelowRateFloor = "the response came slower than the transfer's rate floor";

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

  explicit TransferRateCheck(TransferRateFloor floor = {}) : floor_(floor) {}

  // A new response (a redirect's next hop): no window until its first byte.
  void restart() { open_ = false; }

  // `bytes` of the response arrived at `now`; the first opens a window.
  void moved(std::size_t bytes, Time now);

  // Whether the transfer has fallen below its floor by `now`: its window has
  // run and moved too little. A window that moved enough is followed by the
  // next, from `now`.
  bool tooSlow(Time now);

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
