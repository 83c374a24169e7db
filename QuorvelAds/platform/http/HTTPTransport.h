// HTTPTransport: what performs HTTP transfers for the sessions. The real one
// is CurlTransport; tests substitute their own to see the requests a
// component builds and to answer them.
#pragma once

#include <functional>

#include "QuorvelAds/platform/Clock.h"
#include "QuorvelAds/platform/http/HTTPTypes.h"
#include "QuorvelAds/platform/http/TransferRateFloor.h"

namespace QuorvelAds {

struct HTTPTransferLimits {
  Duration idleTimeout;   // longest time without data moving (connecting included)
  Duration totalTimeout;  // longest time for the whole transfer, redirects included
  // The most bytes of a response's body, and of its header lines.
  std::size_t maximumResponseBytes = kGetByteLimit;
  // The fewest response bytes a second, over windows (none by default).
  TransferRateFloor rateFloor = {};
};

class HTTPTransport {
 public:
  virtual ~HTTPTransport() = default;

  // Starts `request` (an http or https URL) and returns at once. `completion`
  // runs exactly once, on a thread of the transport's, never inside this call.
  // A transport that cannot take the transfer (memory, or a thread of its
  // own that cannot start) throws std::bad_alloc instead, and `completion`
  // never runs.
  virtual void perform(HTTPRequest request, HTTPTransferLimits limits, HTTPCompletion completion) = 0;
};

}  // namespace QuorvelAds
