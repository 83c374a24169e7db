// TransferWatch: the time limits of one transfer in flight, on the times it
// is given, and what ends the transfer when one runs out. The curl
// transport feeds it what happens as it happens (the connection made, each
// header line and body bytes of the response) and asks it at each turn of
// its worker; tests feed it a host's answer on a virtual clock.
//
// The limits: a pause (no byte moving for the stall limit, the making of
// the connection included); the whole time limit, from the transfer's
// start, whatever moves; the rate floor over windows from the response's
// first byte; and what the response's announced length shows at each
// window: a body that, at the rate the window moved, could be whole only
// after the time limit is let go at that window (TransferRateFloor.h).
//
// A ping (HTTPRequest::ping) whose final response's status line has come
// has served its purpose: whatever ends it afterwards, one of these limits
// or the connection breaking, it ends delivered, with its response and what
// came of its body, not as an error. Any other transfer whose time runs out
// ends `timedOut`, the underlying error saying which limit it was.
//
// A transfer's task (HTTPRequest::task), when it has one, is fed from here
// what the watch reads of the answer: its final status line, its announced
// length and its body bytes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "QuorvelAds/platform/http/HTTPTransport.h"
#include "QuorvelAds/platform/http/HTTPTypes.h"
#include "QuorvelAds/platform/http/TransferRateFloor.h"
#include "QuorvelAds/platform/http/TransferTask.h"

namespace QuorvelAds {

class TransferWatch {
 public:
  using Time = std::chrono::steady_clock::time_point;

  // Which limit ran out.
  enum class Expiry {
    none,
    stalled,       // nothing moved for the stall limit
    overdue,       // the whole time limit passed
    belowFloor,    // a window moved less than the rate floor asks
    cannotFinish,  // at a window's rate, the announced body would come too late
  };

  // A transfer started at `start` under `limits`, a `ping` or not
  // (HTTPRequest::ping), its `task` fed what comes (none: no task; the
  // request that holds it outlives the watch); its first hop starts too.
  TransferWatch(const HTTPTransferLimits& limits, bool ping, Time start, TransferTask* task = nullptr);

  // A redirect's next hop starts at `now`: a new pause, a new response
  // whose first byte opens the windows again. The time limit runs on.
  void hopStarted(Time now);
  // Something moved that is not the response (the connection was made,
  // request bytes went out): the pause ends.
  void stirred(Time now) { lastMoved_ = now; }
  // A header line of the response arrived whole. A status line ("HTTP/...")
  // begins a response (an interim one such as 100, or the hop's own).
  void headerLine(std::string_view line, Time now) {
    lastMoved_ = now;
    if (readsAnswer_) readHeaderLine(line, now);
  }
  // The response's header ended, announcing a body of `length` bytes (none:
  // no length given).
  void announced(std::optional<std::uint64_t> length) {
    announced_ = length;
    if (task_ && length) task_->announced(*length);
  }
  // `bytes` of the body arrived.
  void bodyMoved(std::size_t bytes, Time now) {
    lastMoved_ = now;
    if (!readsAnswer_) return;
    rate_.moved(bytes, now);
    bodyBytes_ += bytes;
    if (task_) task_->bodyMoved(bytes);
  }
  // Whether anything of the answer beyond the pauses in it is looked at:
  // a transfer that is neither a ping nor held to a rate floor and has no
  // task needs no more (nor the body's announced length).
  bool readsAnswer() const { return readsAnswer_; }

  // The limit that has run out by `now`, if one has. A rate window that has
  // run is judged here, and the next opens when it passes.
  Expiry check(Time now);
  // When a limit may next run out: the transport looks again then.
  Time nextCheck() const;

  // The status of the final response (not an interim one, not a redirect
  // that is followed), once its status line has come; 0 before.
  int finalStatus() const { return finalStatus_; }
  // Whether a transfer that ends now short of its whole answer is
  // delivered with what came: a ping its host has answered.
  bool deliversWhatCame() const { return ping_ && finalStatus_ != 0; }

 private:
  void readHeaderLine(std::string_view line, Time now);

  Duration pauseLimit_;
  bool ping_;
  bool readsAnswer_;
  Time deadline_;
  Time lastMoved_;
  TransferRateCheck rate_;
  int finalStatus_ = 0;
  std::optional<std::uint64_t> announced_;
  std::uint64_t bodyBytes_ = 0;
  TransferTask* task_;
};

// The underlying error of a transfer whose time ran out for `expiry`.
const char* describe(TransferWatch::Expiry expiry);

// When `limit` after `start` falls: Time::max() for none (zero) or past the
// clock's end.
TransferWatch::Time deadlineAfter(TransferWatch::Time start, Duration limit);

}  // namespace QuorvelAds
