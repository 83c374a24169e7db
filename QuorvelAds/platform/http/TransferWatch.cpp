/*
 * Each header line and body chunk reaches the rate check and, when a task was given, the
 * TransferTask. Each status line, and each new hop, clears the per-response state (final status,
 * announced length, body count), so an interim response or a followed redirect never counts toward
 * the answer. check() tests the whole deadline first, then the pause measured from the last
 * movement, then the rate window, which is given the bytes an announced length still owes.
 * nextCheck() returns the earliest of those three times, so the transport wakes only when one of
 * them may run out.
 */
#include "QuorvelAds/platform/http/TransferWatch.h"

#include <algorithm>
#include <charconv>

#include "QuorvelAds/platform/http/RedirectPolicy.h"

namespace QuorvelAds {
namespace {

// The status code of a status line ("HTTP/1.1 200 OK", "HTTP/2 204"); 0
// when it has none.
int statusOf(std::string_view line) {
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  // Takes at most three characters after the first space, e.g. "HTTP/1.1 200 OK" gives "200".
  const std::string_view code = line.substr(space + 1, 3);
  int status = 0;
  const auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), status);
  // All the characters taken must be digits: "HTTP/1.1 2x0" stops after "2", so it gives 0, not 2.
  return error == std::errc() && end == code.data() + code.size() ? status : 0;
}

}  // namespace

TransferWatch::Time deadlineAfter(TransferWatch::Time start, Duration limit) {
  using Time = TransferWatch::Time;
  // A zero or negative limit means none, and the second test keeps start + limit from running past
  // the clock's end.
  if (limit <= Duration::zero() || limit >= std::chrono::duration_cast<Duration>(Time::max() - start)) {
    return Time::max();
  }
  return start + std::chrono::duration_cast<Time::duration>(limit);
}

TransferWatch::TransferWatch(const HTTPTransferLimits& limits, bool ping, Time start, TransferTask* task)
    : pauseLimit_(limits.idleTimeout),
      ping_(ping),
      readsAnswer_(ping || limits.rateFloor.isSet() || task != nullptr),
      deadline_(deadlineAfter(start, limits.totalTimeout)),
      lastMoved_(start),
      rate_(limits.rateFloor),
      task_(task) {}

void TransferWatch::hopStarted(Time now) {
  // The new hop's pause counts from now, not from the previous hop's last byte.
  stirred(now);
  rate_.restart();
  finalStatus_ = 0;
  announced_.reset();
  bodyBytes_ = 0;
  if (task_) task_->responseBegan(false);
}

void TransferWatch::readHeaderLine(std::string_view line, Time now) {
  // Header bytes count toward the rate floor too, so a host that drips its headers is judged like
  // one that drips its body.
  rate_.moved(line.size(), now);
  if (!line.starts_with("HTTP/")) return;
  const int status = statusOf(line);
  // An interim response (100 Continue) or a redirect to follow is not the
  // answer: another status line comes after it.
  finalStatus_ = status >= 200 && !isFollowedRedirectStatus(status) ? status : 0;
  announced_.reset();
  bodyBytes_ = 0;
  if (task_) task_->responseBegan(finalStatus_ != 0);
}

TransferWatch::Expiry TransferWatch::check(Time now) {
  if (now >= deadline_) return Expiry::overdue;
  if (now >= deadlineAfter(lastMoved_, pauseLimit_)) return Expiry::stalled;
  std::optional<std::uint64_t> left;
  // A body that outgrows its announced length owes 0, not a wrapped-around count: announced 1000
  // and received 1200 leaves 0.
  if (announced_) left = *announced_ - std::min(*announced_, bodyBytes_);
  switch (rate_.judge(now, left, deadline_)) {
    case TransferRateCheck::Verdict::keep:
      return Expiry::none;
    case TransferRateCheck::Verdict::belowFloor:
      return Expiry::belowFloor;
    case TransferRateCheck::Verdict::cannotFinish:
      return Expiry::cannotFinish;
  }
  // Reached only for a value outside the enumerators.
  return Expiry::none;
}

TransferWatch::Time TransferWatch::nextCheck() const {
  // The earliest of the three times; an unset limit contributes Time::max().
  return std::min({deadline_, deadlineAfter(lastMoved_, pauseLimit_), rate_.nextCheck()});
}

const char* describe(TransferWatch::Expiry expiry) {
  switch (expiry) {
    case TransferWatch::Expiry::stalled:
      return "nothing came within the transfer's stall limit";
    case TransferWatch::Expiry::overdue:
      return "the transfer took its whole time limit";
    case TransferWatch::Expiry::belowFloor:
      return kBelowRateFloor;
    case TransferWatch::Expiry::cannotFinish:
      return kCannotFinish;
    case TransferWatch::Expiry::none:
      break;
  }
  return "";
}

}  // namespace QuorvelAds
