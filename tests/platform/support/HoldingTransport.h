// HoldingTransport: a transport for tests that holds every transfer it is
// given until the test ends it, and keeps the most it ever held at once, in
// all and per host (host names as written), and the limits each started
// with. It refuses to start, by throwing std::bad_alloc, the requests
// `refuses` picks. A test ends transfers one by one, or plays the curl
// transport's checks: those no longer needed (what they are for gone, or
// their task cancelled) end as cancelled. Or it plays
// hosts on its own clock (`clock`, `answerAs`, `playUntil`): each transfer
// to such a host gets what the host sends as time passes, through a watch of
// its time limits as the curl transport keeps one (TransferWatch.h), and
// ends as that transport would end it: whole, delivered with what came, or
// timed out. Thread-safe; a transfer ends on the thread that the test ends
// it on.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "QuorvelAds/platform/URL.h"
#include "QuorvelAds/platform/http/HTTPError.h"
#include "QuorvelAds/platform/http/HTTPTransport.h"
#include "QuorvelAds/platform/http/RedirectPolicy.h"
#include "QuorvelAds/platform/http/TransferWatch.h"

namespace QuorvelAds::testing {

// How a played host answers a transfer, as time passes from its start.
struct HostAnswer {
  // When its status line and header come; none: never.
  std::optional<Duration> headerAt;
  int status = 200;
  // The body's length the header announces; none: no length.
  std::optional<std::uint64_t> announced;
  // The body bytes sent by each time after the header; none: no body.
  std::function<std::uint64_t(Duration sinceHeader)> bodySentBy;
  // Where the body ends; none: never.
  std::optional<std::uint64_t> bodyLength;
  // What the whole body holds; none: bodyLength bytes of 'x'.
  std::optional<std::vector<std::uint8_t>> content = std::nullopt;
};

class HoldingTransport final : public HTTPTransport {
 public:
  void perform(HTTPRequest request, HTTPTransferLimits limits, HTTPCompletion completion) override {
    std::lock_guard lock(mutex_);
    if (refuses && refuses(request)) throw std::bad_alloc();
    const std::string host = hostOf(request.url);
    started_.push_back(request.url.absoluteString());
    totalTimeouts_[request.url.absoluteString()] = limits.totalTimeout;
    idleTimeouts_[request.url.absoluteString()] = limits.idleTimeout;
    std::optional<Played> played;
    if (clock) played.emplace(Played{TransferWatch(limits, request.ping, clock(), request.task.get()), clock()});
    held_.push_back({request.url.absoluteString(), host, std::move(completion), std::move(request.task),
                     std::move(played)});
    peak_ = std::max(peak_, held_.size());
    const auto onHost = std::count_if(held_.begin(), held_.end(), [&](const Held& held) { return held.host == host; });
    peakPerHost_ = std::max(peakPerHost_, static_cast<std::size_t>(onHost));
  }

  // Ends the transfer of `url` that is in flight (the oldest, when several
  // are) with a 200.
  void complete(const std::string& url) { answered(url)(ok(url)); }
  // The completion of the transfer of `url` in flight (the oldest, when
  // several are), taken off it.
  HTTPCompletion answered(const std::string& url) {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(held_.begin(), held_.end(), [&](const Held& held) { return held.url == url; });
    if (found == held_.end()) {
      ADD_FAILURE() << url << " is not in flight";
      return [](HTTPResult) {};
    }
    HTTPCompletion completion = std::move(found->completion);
    held_.erase(found);
    return completion;
  }
  // A 200 (or `status`) from `url`, with `body`.
  static HTTPResult ok(const std::string& url, std::vector<std::uint8_t> body = {}, int status = 200) {
    return HTTPResult{std::move(body), HTTPResponse{URL::parse(url).value(), status, {}}, std::nullopt};
  }
  // Ends the transfer of `url` in flight (the oldest, when several are) with
  // the HTTP error `code`, as the transport does at a time-out.
  void fail(const std::string& url, HTTPErrorCode code) {
    answered(url)(HTTPResult{std::nullopt, std::nullopt, makeHTTPError(code)});
  }
  // Ends, as the curl transport's checks do, each transfer in flight that is
  // no longer needed, with `cancelled`; gives how many.
  std::size_t cancelUnneeded() {
    std::vector<HTTPCompletion> ended;
    {
      std::lock_guard lock(mutex_);
      for (auto held = held_.begin(); held != held_.end();) {
        if (held->task && held->task->isCancelled()) {
          ended.push_back(std::move(held->completion));
          held = held_.erase(held);
        } else {
          ++held;
        }
      }
    }
    for (HTTPCompletion& completion : ended) {
      completion(HTTPResult{std::nullopt, std::nullopt, makeHTTPError(HTTPErrorCode::cancelled)});
    }
    return ended.size();
  }
  // Ends the transfers in flight, oldest first, until none is left.
  void completeAll() {
    while (std::optional<std::string> oldest = oldestInFlight()) complete(*oldest);
  }

  // The host of the URLs that start with `prefix` answers as `answer` says
  // the transfers that started while `clock` was set.
  void answerAs(std::string prefix, HostAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_.emplace_back(std::move(prefix), std::move(answer));
  }
  // Plays the hosts up to `now` on `clock`: each transfer in flight to one
  // gets what its host sent since the last call, and one whose body is
  // whole, or whose time has run out by now, ends. Call it in small steps of
  // time, as the curl transport's worker wakes.
  void playUntil(MonotonicTime now) {
    std::vector<std::pair<HTTPCompletion, HTTPResult>> ended;
    {
      std::lock_guard lock(mutex_);
      for (auto held = held_.begin(); held != held_.end();) {
        const HostAnswer* answer = answerFor(held->url);
        if (!held->played || !answer) {
          ++held;
          continue;
        }
        if (std::optional<HTTPResult> result = play(*held->played, *answer, held->url, now)) {
          ended.emplace_back(std::move(held->completion), std::move(*result));
          held = held_.erase(held);
        } else {
          ++held;
        }
      }
    }
    for (auto& [completion, result] : ended) completion(std::move(result));
  }

  // When a transfer starts, for the watches of the hosts played.
  std::function<MonotonicTime()> clock;

  std::vector<std::string> started() const {
    std::lock_guard lock(mutex_);
    return started_;
  }
  // The time limit for the whole transfer that `url` started with.
  Duration totalTimeoutOf(const std::string& url) const {
    std::lock_guard lock(mutex_);
    const auto found = totalTimeouts_.find(url);
    return found == totalTimeouts_.end() ? Duration::zero() : found->second;
  }
  // The longest pause (or wait for the connection) that `url` started with.
  Duration idleTimeoutOf(const std::string& url) const {
    std::lock_guard lock(mutex_);
    const auto found = idleTimeouts_.find(url);
    return found == idleTimeouts_.end() ? Duration::zero() : found->second;
  }
  std::size_t inFlight() const {
    std::lock_guard lock(mutex_);
    return held_.size();
  }
  // The transfers of `url` in flight.
  std::size_t inFlight(const std::string& url) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(held_.begin(), held_.end(), [&](const Held& held) { return held.url == url; }));
  }
  std::size_t peak() const {
    std::lock_guard lock(mutex_);
    return peak_;
  }
  std::size_t peakPerHost() const {
    std::lock_guard lock(mutex_);
    return peakPerHost_;
  }

  std::function<bool(const HTTPRequest&)> refuses;

 private:
  // A transfer to a played host: its watch, and how far its host got.
  struct Played {
    TransferWatch watch;
    MonotonicTime start;
    bool headerSent = false;
    std::uint64_t bodySent = 0;
  };

  struct Held {
    std::string url;
    std::string host;
    HTTPCompletion completion;
    std::shared_ptr<TransferTask> task;
    std::optional<Played> played;
  };

  const HostAnswer* answerFor(const std::string& url) const {
    for (const auto& [prefix, answer] : answers_) {
      if (url.starts_with(prefix)) return &answer;
    }
    return nullptr;
  }

  // What the host sent by `now` reaches the transfer's watch; gives how the
  // transfer ends, if it does: whole, or its time run out.
  static std::optional<HTTPResult> play(Played& played, const HostAnswer& answer, const std::string& url,
                                        MonotonicTime now) {
    const auto bodyOf = [&] {
      if (answer.content && played.bodySent == answer.content->size()) return ok(url, *answer.content, answer.status);
      return ok(url, std::vector<std::uint8_t>(played.bodySent, 'x'), answer.status);
    };
    if (answer.headerAt && !played.headerSent && now >= played.start + *answer.headerAt) {
      const MonotonicTime at = played.start + *answer.headerAt;
      played.watch.headerLine("HTTP/1.1 " + std::to_string(answer.status) + " Status\r\n", at);
      played.watch.headerLine("\r\n", at);
      played.watch.announced(answer.announced);
      played.headerSent = true;
    }
    if (played.headerSent && answer.bodySentBy) {
      std::uint64_t sent = answer.bodySentBy(now - (played.start + *answer.headerAt));
      if (answer.bodyLength) sent = std::min(sent, *answer.bodyLength);
      if (sent > played.bodySent) played.watch.bodyMoved(sent - played.bodySent, now);
      played.bodySent = std::max(sent, played.bodySent);
    }
    if (played.headerSent && played.bodySent == answer.bodyLength.value_or(UINT64_MAX)) return bodyOf();
    if (played.headerSent && !answer.bodySentBy && !answer.bodyLength) return bodyOf();
    const TransferWatch::Expiry expiry = played.watch.check(now);
    if (expiry == TransferWatch::Expiry::none) return std::nullopt;
    if (played.watch.deliversWhatCame()) return bodyOf();
    return HTTPResult{std::nullopt, std::nullopt, makeHTTPError(HTTPErrorCode::timedOut, describe(expiry))};
  }

  static std::string hostOf(const URL& url) {
    return std::string(url.host().value_or("")) + ":" + std::to_string(effectivePort(url));
  }

  std::optional<std::string> oldestInFlight() const {
    std::lock_guard lock(mutex_);
    if (held_.empty()) return std::nullopt;
    return held_.front().url;
  }

  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, HostAnswer>> answers_;
  std::vector<std::string> started_;
  std::map<std::string, Duration> totalTimeouts_;
  std::map<std::string, Duration> idleTimeouts_;
  std::vector<Held> held_;
  std::size_t peak_ = 0;
  std::size_t peakPerHost_ = 0;
};

}  // namespace QuorvelAds::testing
