#include "QuorvelAds/core/HTTPClient.h"

#include <chrono>

#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/QuotedText.h"

namespace QuorvelAds {

HTTPClient::HTTPClient(std::shared_ptr<HTTPSession> urlSession, TransferOwner owner)
    : urlSession_(std::move(urlSession)), owner_(owner) {}

HTTPClient::HTTPClient(TransferOwner owner) : HTTPClient(HTTPSession::shared(), owner) {}

void HTTPClient::get(const URL& url, HTTPCompletion completion, std::size_t maximumResponseBytes) {
  sdkLog().debug("Requesting URL: %s", quotedText(url.absoluteString()));
  HTTPRequest request(url);
  request.method = "GET";
  request.timeoutInterval = std::chrono::seconds(60);
  request.maximumResponseBytes = maximumResponseBytes;
  request.owner = owner_;
  if (!completion) completion = [](HTTPResult) {};
  urlSession_->dataTask(std::move(request), std::move(completion));
}

}  // namespace QuorvelAds
