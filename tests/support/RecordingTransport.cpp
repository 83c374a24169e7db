#include "support/RecordingTransport.h"

#include <future>

#include "QuorvelAds/platform/http/HTTPError.h"
#include "support/QueueTurns.h"

namespace QuorvelAds {

RecordingTransport::RecordingTransport() : queue_("quorvel.recorder") {}

void RecordingTransport::perform(HTTPRequest request, HTTPTransferLimits, HTTPCompletion completion) {
  Answer answer;
  {
    std::lock_guard lock(mutex_);
    answer = answer_;
  }
  HTTPResult result = request.isNeeded() ? (answer ? answer(request) : response(request, 200)) : cancelled();
  std::function<void()> answering = [completion = std::move(completion), result = std::move(result),
                                     task = request.task]() mutable {
    // What went while the answer was on its way is cancelled, as in flight.
    if (task && task->isCancelled()) result = cancelled();
    completion(std::move(result));
  };
  // Recorded once its answer is on its way: a perform that memory does not
  // suffice for records nothing, as a transport that took nothing.
  std::lock_guard lock(mutex_);
  requests_.reserve(requests_.size() + 1);
  if (holdsAnswers_) {
    heldAnswers_.push_back(std::move(answering));
  } else {
    queue_.post(std::move(answering));
  }
  // Taken: it has reached its host, as far as its task can tell.
  if (request.task) request.task->leaves();
  requests_.push_back(std::move(request));
}

void RecordingTransport::holdAnswers(bool hold) {
  std::lock_guard lock(mutex_);
  holdsAnswers_ = hold;
}

HTTPResult RecordingTransport::cancelled() {
  return HTTPResult{std::nullopt, std::nullopt, makeHTTPError(HTTPErrorCode::cancelled, kTransferNoLongerNeeded)};
}

std::vector<HTTPRequest> RecordingTransport::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t RecordingTransport::requestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

void RecordingTransport::setAnswer(Answer answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

void RecordingTransport::reset() {
  std::lock_guard lock(mutex_);
  requests_.clear();
  answer_ = nullptr;
  holdsAnswers_ = false;
}

void RecordingTransport::waitUntilAnswered() {
  std::vector<std::function<void()>> held;
  {
    std::lock_guard lock(mutex_);
    held.swap(heldAnswers_);
  }
  for (std::function<void()>& answering : held) queue_.post(std::move(answering));
  // The queue runs in order: once its turn for this is over, every earlier
  // answer has been delivered, and the kept lines written after it.
  testing::turnOver(queue_).wait();
}

HTTPResult RecordingTransport::response(const HTTPRequest& request, int statusCode, std::vector<std::uint8_t> body) {
  return HTTPResult{std::move(body), HTTPResponse{request.url, statusCode, {}}, std::nullopt};
}

}  // namespace QuorvelAds
