#include "QuorvelAds/core/HTTPClient.h"

#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/QuotedText.h"

namespace QuorvelAds {

HTTPClient::HTTPClient(std::shared_ptr<HTTPSession> urlSession, TransferOwner owner)
    : urlSession_(std::move(urlSession)), owner_(owner) {}

HTTPClient::HTTPClient(TransferOwner owner) : HTTPClient(HTTPSession::shared(), owner) {}

void HTTPClient::get(const URL& url, HTTPCompletion completion, std::size_t maximumResponseBytes) {
  HTTPRequest request(url);
  request.timeoutInterval = kTrackingStallLimit;
  request.maximumResponseBytes = maximumResponseBytes;
  send(std::move(request), std::move(completion));
}

void HTTPClient::getImage(const URL& url, std::weak_ptr<const void> neededBy, HTTPCompletion completion) {
  HTTPRequest request(url);
  request.timeoutInterval = kImageStallLimit;
  request.timeLimit = kImageTimeLimit;
  request.maximumResponseBytes = kImageByteLimit;
  request.neededBy = std::move(neededBy);
  send(std::move(request), std::move(completion));
}

void HTTPClient::send(HTTPRequest request, HTTPCompletion completion) {
  sdkLog().debug("Requesting URL: %s", quotedText(request.url.absoluteString()));
  request.method = "GET";
  request.owner = owner_;
  if (!completion) completion = [](HTTPResult) {};
  urlSession_->dataTask(std::move(request), std::move(completion));
}

}  // namespace QuorvelAds
