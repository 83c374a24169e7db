#include "QuorvelAds/core/HTTPClient.h"

#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/OutOfMemory.h"
#include "QuorvelAds/platform/QuotedText.h"
#include "QuorvelAds/platform/http/HTTPError.h"

namespace QuorvelAds {
namespace {

// Whether `result` is the session's refusal to keep the GET waiting.
bool isRefusal(const PlatformError& error) {
  if (error.domain != kHTTPErrorDomain) return false;
  const auto code = static_cast<HTTPErrorCode>(error.code);
  return code == HTTPErrorCode::tooManyWaitingForOwner || code == HTTPErrorCode::tooManyWaiting;
}

// A first-party GET that failed, or any GET the session refused to keep
// waiting (its owner's or the session's waiting limit), was given up: the
// log says so and why, whether or not its caller looks at the outcome. A
// GET that memory refused before it left, whose task says so, is its
// asker's to send again (TrackingRequest.h): not given up.
void logGivenUp(const URL& url, bool firstParty, const TransferTask* task, const HTTPResult& result) {
  if (!result.error) return;
  if (task != nullptr && !task->mayHaveLeft() && isOutOfMemory(*result.error)) return;
  if (firstParty) {
    sdkLog().error("Gave up the ad server's URL %s: %{public}s", quotedText(url.absoluteString()),
                   result.error->localizedDescription);
  } else if (isRefusal(*result.error)) {
    sdkLog().error("Not requesting URL %s: %{public}s", quotedText(url.absoluteString()),
                   result.error->localizedDescription);
  }
}

// A tracking GET, a ping: let go within kTrackingStallLimit when nothing
// moves, by the rate floor when its answer drips, and at kTrackingTimeLimit
// whatever comes; delivered once its host's status line has come.
HTTPRequest trackingRequest(const URL& url) {
  HTTPRequest request(url);
  request.timeoutInterval = kTrackingStallLimit;
  request.timeLimit = kTrackingTimeLimit;
  request.rateFloor = {kTransferRateFloor, kTrackingRateWindow};
  request.ping = true;
  return request;
}

}  // namespace

HTTPClient::HTTPClient(std::shared_ptr<HTTPSession> urlSession, TransferOwner owner)
    : urlSession_(std::move(urlSession)), owner_(owner) {}

HTTPClient::HTTPClient(TransferOwner owner) : HTTPClient(HTTPSession::shared(), owner) {}

void HTTPClient::get(const URL& url, HTTPCompletion completion) {
  send(trackingRequest(url), std::move(completion));
}

void HTTPClient::getFirstParty(const URL& url, HTTPCompletion completion) {
  HTTPRequest request = trackingRequest(url);
  request.firstParty = true;
  send(std::move(request), std::move(completion));
}

void HTTPClient::track(const URL& url, bool firstParty, std::shared_ptr<TransferTask> task, HTTPCompletion completion) {
  HTTPRequest request = trackingRequest(url);
  request.firstParty = firstParty;
  request.task = std::move(task);
  send(std::move(request), std::move(completion));
}

void HTTPClient::getImage(const URL& url, std::shared_ptr<TransferTask> task, HTTPCompletion completion,
                          std::size_t byteLimit) {
  HTTPRequest request(url);
  request.timeoutInterval = kImageStallLimit;
  request.resourceTimeLimit = kImageTimeLimit;
  request.timeLimit = kImageTransferTimeLimit;
  request.rateFloor = {kTransferRateFloor, kImageRateWindow};
  request.maximumResponseBytes = byteLimit;
  // Its answer is needed, and a second GET of it counts nothing.
  request.repeatable = true;
  request.task = std::move(task);
  send(std::move(request), std::move(completion));
}

void HTTPClient::send(HTTPRequest request, HTTPCompletion completion) {
  sdkLog().debug("Requesting URL: %s", quotedText(request.url.absoluteString()));
  request.method = "GET";
  request.owner = owner_;
  URL url = request.url;
  const bool firstParty = request.firstParty;
  std::shared_ptr<TransferTask> task = request.task;
  urlSession_->dataTask(std::move(request), [url = std::move(url), firstParty, task = std::move(task),
                                             completion = std::move(completion)](HTTPResult result) {
    logGivenUp(url, firstParty, task.get(), result);
    if (completion) completion(std::move(result));
  });
}

}  // namespace QuorvelAds
