// A page's tracking requests are the page's: at most a limit of them waiting
// or in flight, each further one refused with a report that says why, and
// none of them holding a place another ad's request needs, while the page
// lives or after it has gone.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/http/HTTPSession.h"
#include "QuorvelAds/presentation/web/PageTrackingRequests.h"
#include "platform/support/HoldingTransport.h"
#include "platform/support/InlineQueue.h"
#include "support/TestEnvironment.h"

namespace QuorvelAds {
namespace {

using testing::HoldingTransport;
using testing::InlineQueue;

class PageTrackingRequestsTest : public ::testing::Test {
 protected:
  // The shared session's shape, over a transport that holds every transfer,
  // keeping time on the main loop's virtual clock.
  std::shared_ptr<HTTPSession> session() {
    HTTPSessionConfiguration configuration;
    configuration.timeoutIntervalForResource = kGetTimeLimit;
    configuration.maximumTransfersPerOwner = kOwnerTransferLimit;
    return std::make_shared<HTTPSession>(configuration, transport, std::make_shared<InlineQueue>());
  }
  // Another ad's request: whether it started at once.
  bool anotherAdsRequestStarts(HTTPSession& session) {
    const std::string url = "http://ads.test/impression/" + std::to_string(++anotherAdsRequests_);
    HTTPRequest request(*URL::parse(url));
    request.owner = TransferOwner::unique();
    session.dataTask(std::move(request), [](HTTPResult) {});
    return transport->inFlight(url) == 1;
  }

  testing::TestEnvironment environment;
  std::shared_ptr<HoldingTransport> transport = std::make_shared<HoldingTransport>();

 private:
  int anotherAdsRequests_ = 0;
};

// A flood of tracking opens to hosts that never answer.
TEST_F(PageTrackingRequestsTest, AFloodPastThePagesLimitIsRefusedAndHoldsNoOtherAdsRequest) {
  const auto shared = session();
  auto page = std::make_unique<PageTrackingRequests>(shared);
  std::vector<Tolvar_SDKError> refusals;
  for (int i = 0; i < 1000; ++i) {
    const URL url = *URL::parse("http://hung" + std::to_string(i % 3) + ".test/" + std::to_string(i));
    if (std::optional<Tolvar_Error> refused = page->send(url)) refusals.push_back(refused->sdkError());
  }
  ASSERT_EQ(refusals.size(), 1000 - kPageTrackingRequestLimit);
  EXPECT_EQ(refusals.front().reason(), Tolvar_SDKError::Reason::mraidTrackOpenInvalidURL);
  EXPECT_EQ(refusals.front().message(),
            "Too many tracking requests: the page has 64 waiting or in flight, http://hung1.test/64 refused");
  EXPECT_EQ(transport->inFlight(), kOwnerTransferLimit);
  EXPECT_TRUE(anotherAdsRequestStarts(*shared));

  // A request that ends makes room for one more.
  transport->complete("http://hung0.test/0");
  EXPECT_FALSE(page->send(*URL::parse("http://hung0.test/again")));
  EXPECT_TRUE(page->send(*URL::parse("http://hung0.test/refused")));

  // The page goes: what it left waiting still holds no other ad's request,
  // and ends at its time limit, unsent.
  page.reset();
  EXPECT_TRUE(anotherAdsRequestStarts(*shared));
  const std::size_t started = transport->started().size();
  environment.advance(kGetTimeLimit);
  transport->completeAll();
  EXPECT_EQ(transport->started().size(), started);
}

}  // namespace
}  // namespace QuorvelAds
