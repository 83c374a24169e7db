// The curl transport when its multi handle fails: every transfer in flight
// completes with an error at once (instead of waiting for its time-out),
// and the worker goes on with the next.
//
// The failure is real: poll() refuses more descriptors than the process's
// open-file limit, so with that limit lowered to one while a transfer waits
// on its socket, curl_multi_poll fails (its wake-up descriptor alone still
// fits, once nothing is in flight). The sanitizer runtimes of the ASan+UBSan
// build need descriptors of their own while the limit holds (UBSan checks
// that memory is readable through a pipe), so the test runs in the other
// builds.
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "QuorvelAds/platform/http/CurlTransport.h"
#include "QuorvelAds/platform/http/HTTPError.h"
#include "QuorvelAds/platform/protobuf/address_sanitizer.h"  // QUORVEL_ADDRESS_SANITIZER
#include "platform/support/HTTPTestSupport.h"
#include "platform/support/LoopbackListener.h"
#include "platform/support/LoopbackServer.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using testing::CannedResponse;
using testing::kRealWaitLimit;
using testing::LoopbackListener;
using testing::LoopbackServer;
using testing::requestFor;

// A loopback port whose connections the kernel completes and nobody
// answers: no thread of its own polls anything.
class SilentListener {
 public:
  SilentListener() : listener_(4) {}
  ~SilentListener() {
    if (accepted_ >= 0) ::close(accepted_);
  }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  std::string url() const { return listener_.url("/"); }

  // Whether a client connected within the limit.
  bool waitForConnection() {
    pollfd waiting{listener_.socket(), POLLIN, 0};
    const int limit = static_cast<int>(std::chrono::milliseconds(kRealWaitLimit).count());
    if (!listener_.listening() || ::poll(&waiting, 1, limit) != 1) return false;
    accepted_ = ::accept4(listener_.socket(), nullptr, nullptr, SOCK_CLOEXEC);
    return accepted_ >= 0;
  }

 private:
  const LoopbackListener listener_;
  int accepted_ = -1;
};

// The process's soft limit on open files, lowered for the scope.
class OpenFileLimit {
 public:
  explicit OpenFileLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    applied_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~OpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  OpenFileLimit(const OpenFileLimit&) = delete;
  OpenFileLimit& operator=(const OpenFileLimit&) = delete;

  bool applied() const { return applied_; }

 private:
  rlimit saved_{};
  bool applied_ = false;
};

std::future<HTTPResult> perform(CurlTransport& transport, const std::string& url, HTTPTransferLimits limits) {
  auto promise = std::make_shared<std::promise<HTTPResult>>();
  transport.perform(requestFor(url), limits,
                    [promise](HTTPResult result) { promise->set_value(std::move(result)); });
  return promise->get_future();
}

TEST(CurlMultiFailureTest, AFailedPollFailsTheTransfersInFlightAndTheWorkerGoesOn) {
#ifdef QUORVEL_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizer runtimes need descriptors beyond the lowered limit";
#endif
  SilentListener listener;
  const auto transport = std::make_shared<CurlTransport>();
  // Far beyond the wait: only the poll's failure can end the transfer in time.
  const HTTPTransferLimits patient{60s, 60s};

  std::future<HTTPResult> waiting = perform(*transport, listener.url(), patient);
  ASSERT_TRUE(listener.waitForConnection());
  std::future<HTTPResult> wakingUp;
  {
    const OpenFileLimit limit(1);
    ASSERT_TRUE(limit.applied());
    // Wakes the worker, which polls again with the waiting transfer's socket;
    // this request cannot open a socket of its own and fails on its own.
    wakingUp = perform(*transport, listener.url(), patient);
    ASSERT_EQ(waiting.wait_for(kRealWaitLimit), std::future_status::ready) << "the failed poll was ignored";
    ASSERT_EQ(wakingUp.wait_for(kRealWaitLimit), std::future_status::ready);
  }
  const HTTPResult failed = waiting.get();
  ASSERT_TRUE(failed.error) << "a failed poll was reported as success";
  EXPECT_EQ(failed.error->code, static_cast<int>(HTTPErrorCode::unknown));
  ASSERT_TRUE(failed.error->underlyingError);
  EXPECT_EQ(failed.error->underlyingError->localizedDescription, curl_multi_strerror(CURLM_UNRECOVERABLE_POLL));
  EXPECT_FALSE(failed.response);
  EXPECT_TRUE(wakingUp.get().error);

  LoopbackServer server;
  server.respond("/answer", CannedResponse{200, "ok"});
  std::future<HTTPResult> next = perform(*transport, server.url("/answer"), patient);
  ASSERT_EQ(next.wait_for(kRealWaitLimit), std::future_status::ready);
  const HTTPResult answered = next.get();
  ASSERT_FALSE(answered.error) << answered.error->localizedDescription;
  EXPECT_EQ(answered.body, (std::vector<std::uint8_t>{'o', 'k'}));
}

}  // namespace
}  // namespace QuorvelAds
