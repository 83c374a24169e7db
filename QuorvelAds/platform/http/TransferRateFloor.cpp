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

bool TransferRateCheck::tooSlow(Time now) {
  if (!open_ || now < nextCheck()) return false;
  // Floor x the time the window ran: exactly floor x window when judged on
  // time, and a window judged late asks the same rate of its longer run.
  const double needed =
      static_cast<double>(floor_.bytesPerSecond) * std::chrono::duration<double>(now - windowStart_).count();
  if (static_cast<double>(bytesInWindow_) < needed) return true;
  windowStart_ = now;
  bytesInWindow_ = 0;
  return false;
}

TransferRateCheck::Time TransferRateCheck::nextCheck() const {
  if (!open_) return Time::max();
  const auto window = std::chrono::duration_cast<Time::duration>(floor_.window);
  if (window >= Time::max() - windowStart_) return Time::max();
  return windowStart_ + window;
}

}  // namespace QuorvelAds
