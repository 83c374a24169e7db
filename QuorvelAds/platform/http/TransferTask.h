// TransferTask: what the one who asked for a transfer sees of it while it
// runs, and how the transfer ends early, as a platform's task objects give
// their byte counts and a cancel: when the task is cancelled, or what the
// transfer is for (the ad whose image it fetches), held weakly, is gone. It
// is shared between the request (HTTPRequest::task) and its asker; the
// transport feeds it through the transfer's watch (TransferWatch.h). Every
// call is safe from any thread: the counts are read as they stand, each on
// its own.
//
// It also tells whether the request may have reached its host: the
// transport marks it as a hop of the transfer ends, before the outcome is
// handed on, when anything of the hop's request may have been written
// (CurlTransport.h says when), so that an asker whose transfer ended unsent,
// or whose outcome never came, knows that its host cannot have counted it,
// and may send it again (a tracking request that memory refused before it
// left). Only a transport marks it, a mark stays, and a transfer that never
// reached one stays unmarked.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace QuorvelAds {

class TransferTask {
 public:
  // A transfer needed until it ends, whose asker does not cancel it: it only
  // reads what the transport tells (whether its request left).
  TransferTask() = default;
  // A transfer needed as long as `neededBy` lives.
  explicit TransferTask(std::weak_ptr<const void> neededBy) : neededBy_(std::move(neededBy)), followsNeed_(true) {}

  // Ends the transfer as cancelled: before it starts, or within moments once
  // it runs.
  void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
  // Whether it was cancelled, or what it is needed by is gone.
  bool isCancelled() const {
    return cancelled_.load(std::memory_order_relaxed) || (followsNeed_ && neededBy_.expired());
  }
  // Whether the transfer may stop being needed while it runs (it was made
  // with what it is for), which the transport checks even while no data
  // moves.
  bool followsNeed() const { return followsNeed_; }

  // Whether the request may have reached its host: something of it may have
  // been written. Settled once the transfer has ended: read it from its
  // outcome on (or once its completion is gone).
  bool mayHaveLeft() const { return left_.load(std::memory_order_acquire); }

  // Whether the status line of the final response has come (not an interim
  // response's, nor a redirect's that is followed).
  bool isAnswered() const { return answered_.load(std::memory_order_relaxed); }
  // The body bytes of the final response so far.
  std::uint64_t bodyBytes() const { return bodyBytes_.load(std::memory_order_relaxed); }
  // The length of the body the final response announced; none: none given
  // (yet).
  std::optional<std::uint64_t> announcedLength() const {
    const std::uint64_t length = announced_.load(std::memory_order_relaxed);
    if (length == kNone) return std::nullopt;
    return length;
  }

  // The transport's side. Something of the request may have been written
  // to its host; marked before the transfer's outcome is handed on.
  void leaves() { left_.store(true, std::memory_order_release); }
  // A response begins (a redirect's next hop, an
  // interim response): nothing of it counted yet; `final`: its status line
  // is the answer's.
  void responseBegan(bool final) {
    bodyBytes_.store(0, std::memory_order_relaxed);
    announced_.store(kNone, std::memory_order_relaxed);
    answered_.store(final, std::memory_order_relaxed);
  }
  void announced(std::uint64_t length) { announced_.store(length, std::memory_order_relaxed); }
  void bodyMoved(std::size_t bytes) { bodyBytes_.fetch_add(bytes, std::memory_order_relaxed); }

 private:
  static constexpr std::uint64_t kNone = UINT64_MAX;

  const std::weak_ptr<const void> neededBy_{};
  const bool followsNeed_ = false;

  std::atomic<bool> cancelled_{false};
  std::atomic<bool> answered_{false};
  std::atomic<bool> left_{false};
  std::atomic<std::uint64_t> bodyBytes_{0};
  std::atomic<std::uint64_t> announced_{kNone};
};

}  // namespace QuorvelAds
