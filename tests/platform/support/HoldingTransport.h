// HoldingTransport: a transport for tests that holds every transfer it is
// given until the test ends it, and keeps the most it ever held at once, in
// all and per host (host names as written), and the limits each started
// with. It refuses to start, by throwing std::bad_alloc, the requests
// `refuses` picks. A test ends transfers one by one, or plays the curl
// transport's checks: those no longer needed end as cancelled. Thread-safe;
// a transfer ends on the thread that the test ends it on.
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

namespace QuorvelAds::testing {

class HoldingTransport final : public HTTPTransport {
 public:
  void perform(HTTPRequest request, HTTPTransferLimits limits, HTTPCompletion completion) override {
    std::lock_guard lock(mutex_);
    if (refuses && refuses(request)) throw std::bad_alloc();
    const std::string host = hostOf(request.url);
    started_.push_back(request.url.absoluteString());
    totalTimeouts_[request.url.absoluteString()] = limits.totalTimeout;
    idleTimeouts_[request.url.absoluteString()] = limits.idleTimeout;
    held_.push_back({request.url.absoluteString(), host, std::move(completion), std::move(request.neededBy)});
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
  // A 200 from `url`, with `body`.
  static HTTPResult ok(const std::string& url, std::vector<std::uint8_t> body = {}) {
    return HTTPResult{std::move(body), HTTPResponse{URL::parse(url).value(), 200, {}}, std::nullopt};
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
        if (held->neededBy && held->neededBy->expired()) {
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
  struct Held {
    std::string url;
    std::string host;
    HTTPCompletion completion;
    std::optional<std::weak_ptr<const void>> neededBy;
  };

  static std::string hostOf(const URL& url) {
    return std::string(url.host().value_or("")) + ":" + std::to_string(effectivePort(url));
  }

  std::optional<std::string> oldestInFlight() const {
    std::lock_guard lock(mutex_);
    if (held_.empty()) return std::nullopt;
    return held_.front().url;
  }

  mutable std::mutex mutex_;
  std::vector<std::string> started_;
  std::map<std::string, Duration> totalTimeouts_;
  std::map<std::string, Duration> idleTimeouts_;
  std::vector<Held> held_;
  std::size_t peak_ = 0;
  std::size_t peakPerHost_ = 0;
};

}  // namespace QuorvelAds::testing
