// RecordingTransport: a transport for tests that sends nothing. It records
// every request it is given, in order, and answers each as a transport must:
// once, on a thread of its own, never inside `perform`. The answer is status
// 200 with an empty body unless a test sets another; a request no longer
// needed (HTTPRequest::task) when it is given, or when its answer is
// delivered, is answered `cancelled` instead, as the curl transport ends it.
// Test programs give it to the shared session
// (HTTPSession::installSharedTransport) or to a session of their own.
// Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "QuorvelAds/platform/SerialQueue.h"
#include "QuorvelAds/platform/http/HTTPTransport.h"

namespace QuorvelAds {

class RecordingTransport final : public HTTPTransport {
 public:
  // What a request is answered with.
  using Answer = std::function<HTTPResult(const HTTPRequest& request)>;

  RecordingTransport();

  void perform(HTTPRequest request, HTTPTransferLimits limits, HTTPCompletion completion) override;

  // The requests performed so far, in order, and how many there are.
  std::vector<HTTPRequest> requests() const;
  std::size_t requestCount() const;

  // Answers later requests with `answer` (none: the default answer).
  void setAnswer(Answer answer);

  // Forgets the recorded requests, goes back to the default answer and
  // stops holding answers.
  void reset();

  // While held, answers wait to be sent until waitUntilAnswered: a test
  // then chooses where they arrive, so that its order of work does not
  // depend on the transport's thread.
  void holdAnswers(bool hold);

  // Sends the answers held, and waits until every request performed so far
  // has been answered (its completion has returned, and the transport's
  // queue is done with it, QueueTurns.h). Not from a completion.
  void waitUntilAnswered();

  // A response of `statusCode` from the request's URL, with `body`.
  static HTTPResult response(const HTTPRequest& request, int statusCode, std::vector<std::uint8_t> body = {});
  // The outcome of a transfer no longer needed.
  static HTTPResult cancelled();

 private:
  mutable std::mutex mutex_;
  std::vector<HTTPRequest> requests_;
  Answer answer_;
  bool holdsAnswers_ = false;
  std::vector<std::function<void()>> heldAnswers_;
  SerialQueue queue_;
};

}  // namespace QuorvelAds
