#include "QuorvelAds/core/HTTPClient.h"

#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/QuotedText.h"
#include "QuorvelAds/platform/http/HTTPError.h"

namespace QuorvelAds {
namespace {

// A GET the session refused to keep waiting (its owner's or the session's
// waiting limit) was never sent: the log says so and why, whether or not
// its caller looks at the outcome.
void logRefusal(const URL& url, const HTTPResult& result) {
  if (!result.error || result.error->domain != kHTTPErrorDomain) return;
  const auto code = static_cast<HTTPErrorCode>(result.error->code);
  if (code != HTTPErrorCode::tooManyWaitingForOwner && code != HTTPErrorCode::tooManyWaiting) return;
  sdkLog().error("Not requesting URL %s: %{public}s", quotedText(url.absoluteString()),
                 result.error->localizedDescription);
}

}  // namespace

HTTPClient::HTTPClient(std::shared_ptr<HTTPSession> urlSession, TransferOwner owner)
    : urlSession_(std::move(urlSession)), owner_(owner) {}

HTTPClient::HTTPClient(TransferOwner owner) : HTTPClient(HTTPSession::shared(), owner) {}

void HTTPClient::get(const URL& url, HTTPCompletion completion) {
  HTTPRequest request(url);
  request.timeoutInterval = kTrackingStallLimit;
  send(std::move(request), std::move(completion));
}

void HTTPClient::getImage(const URL& url, std::weak_ptr<const void> neededBy, HTTPCompletion completion,
                          std::size_t byteLimit) {
  HTTPRequest request(url);
  request.timeoutInterval = kImageStallLimit;
  request.timeLimit = kImageTimeLimit;
  request.maximumResponseBytes = byteLimit;
  request.neededBy = std::move(neededBy);
  send(std::move(request), std::move(completion));
}

void HTTPClient::send(HTTPRequest request, HTTPCompletion completion) {
  sdkLog().debug("Requesting URL: %s", quotedText(request.url.absoluteString()));
  request.method = "GET";
  request.owner = owner_;
  URL url = request.url;
  urlSession_->dataTask(std::move(request), [url = std::move(url), completion = std::move(completion)](HTTPResult result) {
    logRefusal(url, result);
    if (completion) completion(std::move(result));
  });
}

}  // namespace QuorvelAds
