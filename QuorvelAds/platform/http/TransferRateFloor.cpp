#include "QuorvelAds/platform/http/TransferRateFloor.h"

namespace QuorvelAds {

void TransferRateCheck::moved(std::size_t bytes, Time now) {
  if (!floor_.isSet()) return;
  if (!open_) {
    open_ = true;
    windowStart_ = now;
    bytesInWindow_ = 0;
  }
  bytesInWindow_ += bytes;
}

TransferRateCheck::Verdict TransferRateCheck::judge(Time now, std::optional<std::uint64_t> left, Time deadline) {
  if (!open_ || now < nextCheck()) return Verdict::keep;
  // Floor x the time the window ran: exactly floor x window when judged on
  // time, and a window judged late asks the same rate of its longer run.
  const double ran = std::chrono::duration<double>(now - windowStart_).count();
  const auto moved = static_cast<double>(bytesInWindow_);
  if (moved < static_cast<double>(floor_.bytesPerSecond) * ran) return Verdict::belowFloor;
  // What is left, at the window's rate, takes left x ran / moved seconds.
  if (left && deadline != Time::max()) {
    const double remaining = deadline > now ? std::chrono::duration<double>(deadline - now).count() : 0.0;
    if (static_cast<double>(*left) * ran > moved * remaining) return Verdict::cannotFinish;
  }
  windowStart_ = now;
  bytesInWindow_ = 0;
  return Verdict::keep;
}

TransferRateCheck::Time TransferRateCheck::nextCheck() const {
  if (!open_) return Time::max();
  const auto window = std::chrono::duration_cast<Time::duration>(floor_.window);
  if (window >= Time::max() - windowStart_) return Time::max();
  return windowStart_ + window;
}

}  // namespace QuorvelAds
