// Transfers in flight: a session runs at most its limits at once, in all and
// per host, and the others wait their turn in order. First over a transport
// that holds every transfer until the test ends it, then over the curl
// transport against loopback servers that never answer (bounded real waits),
// which also show the transport's own limits on one transfer: a host that
// does not answer let go at the stall limit, and a transfer no longer needed
// cancelled.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/VirtualClock.h"
#include "QuorvelAds/platform/http/CurlTransport.h"
#include "QuorvelAds/platform/http/HTTPError.h"
#include "QuorvelAds/platform/http/HTTPSession.h"
#include "platform/support/HTTPTestSupport.h"
#include "platform/support/HoldingTransport.h"
#include "platform/support/LoopbackServer.h"

namespace QuorvelAds {
namespace {

using testing::CannedResponse;
using testing::HoldingTransport;
using testing::kRealWaitLimit;
using testing::LoopbackServer;
using testing::requestFor;

// Runs each task as it is posted, so that a session's completions are seen
// at once.
class InlineQueue final : public TaskQueue {
 public:
  void post(Task task) override { task(); }
  void postDelayed(Duration, Task task) override { task(); }
};

// The outcome each URL's completion received, and how often it ran.
struct Outcomes {
  HTTPCompletion completionFor(const std::string& url) {
    return [this, url](HTTPResult result) {
      ++calls[url];
      results[url] = std::move(result);
    };
  }
  std::map<std::string, int> calls;
  std::map<std::string, HTTPResult> results;
};

std::vector<std::string> urlsOf(const std::string& host, int count) {
  std::vector<std::string> urls;
  for (int i = 0; i < count; ++i) urls.push_back("http://" + host + "/" + std::to_string(i));
  return urls;
}

std::vector<std::string> concatenated(std::initializer_list<std::vector<std::string>> lists) {
  std::vector<std::string> all;
  for (const auto& list : lists) all.insert(all.end(), list.begin(), list.end());
  return all;
}

std::vector<std::string> onHost(const std::vector<std::string>& urls, const std::string& host) {
  std::vector<std::string> kept;
  std::copy_if(urls.begin(), urls.end(), std::back_inserter(kept),
               [&](const std::string& url) { return url.starts_with("http://" + host + "/"); });
  return kept;
}

class TransferLimitsTest : public ::testing::Test {
 protected:
  std::unique_ptr<HTTPSession> makeSession(std::size_t limit = kSessionTransferLimit,
                                           std::size_t hostLimit = kHostTransferLimit) {
    HTTPSessionConfiguration configuration;
    configuration.maximumTransfersInFlight = limit;
    configuration.maximumTransfersPerHost = hostLimit;
    return std::make_unique<HTTPSession>(configuration, transport, queue);
  }

  std::shared_ptr<HoldingTransport> transport = std::make_shared<HoldingTransport>();
  std::shared_ptr<InlineQueue> queue = std::make_shared<InlineQueue>();
  Outcomes outcomes;
};

TEST_F(TransferLimitsTest, ASessionRunsAtMostItsLimitsAndStartsTheRestInTheirTurn) {
  static_assert(kSessionTransferLimit == 16 && kHostTransferLimit == 6, "the expectations below count on them");
  const auto session = makeSession();
  const std::vector<std::string> a = urlsOf("a.test", 10), b = urlsOf("b.test", 10), c = urlsOf("c.test", 10),
                                  d = urlsOf("d.test", 10);
  const std::vector<std::string> all = concatenated({a, b, c, d});
  for (const std::string& url : all) session->dataTask(requestFor(url), outcomes.completionFor(url));

  // Six to each of a and b (their host limit), four to c (the session's limit).
  EXPECT_EQ(transport->started(), concatenated({{a.begin(), a.begin() + 6},
                                                {b.begin(), b.begin() + 6},
                                                {c.begin(), c.begin() + 4}}));
  // A place freed on a full host goes to that host's next; one freed on a
  // host with room goes to the earliest waiting transfer of a host with room.
  transport->complete(a[0]);
  transport->complete(c[0]);
  transport->complete(b[0]);
  const std::vector<std::string> started = transport->started();
  EXPECT_EQ(std::vector<std::string>(started.begin() + 16, started.end()),
            (std::vector<std::string>{a[6], c[4], b[6]}));

  transport->completeAll();
  EXPECT_EQ(transport->peak(), kSessionTransferLimit);
  EXPECT_EQ(transport->peakPerHost(), kHostTransferLimit);
  // Every transfer ran once, each host's in the order asked for.
  const std::vector<std::string> everyStart = transport->started();
  ASSERT_EQ(everyStart.size(), all.size());
  for (const auto& [host, urls] : {std::pair{"a.test", a}, {"b.test", b}, {"c.test", c}, {"d.test", d}}) {
    EXPECT_EQ(onHost(everyStart, host), urls) << host;
  }
  for (const std::string& url : all) {
    EXPECT_EQ(outcomes.calls[url], 1) << url;
    ASSERT_TRUE(outcomes.results[url].response) << url;
    EXPECT_EQ(outcomes.results[url].response->statusCode, 200);
  }
}

TEST_F(TransferLimitsTest, AHostIsItsNameWhateverTheCaseAndItsPort) {
  struct Case {
    const char* name;
    std::vector<std::string> urls;
    std::size_t startedAtOnce;
  };
  const std::vector<Case> cases = {
      {"one host spelled seven ways",
       {"http://a.test/1", "http://A.test/2", "http://a.TEST/3", "http://a.test:80/4", "http://a.test/5",
        "http://a.test/6", "http://A.TEST:80/7"},
       6},
      {"one name, three ports",
       {"http://a.test/1", "http://a.test/2", "http://a.test/3", "http://a.test/4", "http://a.test/5",
        "https://a.test/6", "http://a.test:8080/7"},
       7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transport = std::make_shared<HoldingTransport>();
    const auto session = makeSession();
    for (const std::string& url : c.urls) session->dataTask(requestFor(url), outcomes.completionFor(url));
    EXPECT_EQ(transport->inFlight(), c.startedAtOnce);
    transport->completeAll();
  }
}

TEST_F(TransferLimitsTest, ATransferThatCannotStartFailsThroughItsCompletionAndFreesItsPlace) {
  transport->refuses = [](const HTTPRequest& request) { return request.url.path() == "/refused"; };
  const auto session = makeSession(1, 1);
  const std::vector<std::string> urls = {"http://a.test/refused", "http://a.test/held", "http://b.test/refused",
                                         "http://c.test/after"};
  // The first fails as it starts; the third waits behind the second and
  // fails when its turn comes, on the transport's thread; the fourth goes.
  for (const std::string& url : urls) {
    EXPECT_NO_THROW(session->dataTask(requestFor(url), outcomes.completionFor(url)));
  }
  EXPECT_EQ(transport->started(), std::vector<std::string>{"http://a.test/held"});
  transport->complete("http://a.test/held");
  EXPECT_EQ(transport->started(), (std::vector<std::string>{"http://a.test/held", "http://c.test/after"}));
  transport->completeAll();

  for (const std::string& url : urls) EXPECT_EQ(outcomes.calls[url], 1) << url;
  for (const char* url : {"http://a.test/refused", "http://b.test/refused"}) {
    const HTTPResult& result = outcomes.results[url];
    ASSERT_TRUE(result.error) << url;
    EXPECT_EQ(result.error->code, static_cast<int>(HTTPErrorCode::unknown));
    ASSERT_TRUE(result.error->underlyingError);
    EXPECT_EQ(result.error->underlyingError->localizedDescription, "the transfer could not be started");
    EXPECT_FALSE(result.response);
  }
}

// A session that delivers on the transport's thread still never completes
// inside dataTask: a transfer refused as it is handed over completes on the
// callback queue; one refused later, when a place frees on the transport's
// thread, completes there at once.
TEST_F(TransferLimitsTest, TransportThreadDeliveryNeverCompletesInsideDataTask) {
  class HeldQueue final : public TaskQueue {
   public:
    void post(Task task) override { tasks.push_back(std::move(task)); }
    void postDelayed(Duration, Task task) override { post(std::move(task)); }
    std::vector<Task> tasks;
  };
  const auto held = std::make_shared<HeldQueue>();
  transport->refuses = [](const HTTPRequest& request) { return request.url.path() == "/refused"; };
  HTTPSessionConfiguration configuration;
  configuration.maximumTransfersInFlight = 1;
  HTTPSession session(configuration, transport, held, HTTPSession::Delivery::transportThread);

  session.dataTask(requestFor("http://a.test/refused"), outcomes.completionFor("now"));
  session.dataTask(requestFor("http://a.test/held"), outcomes.completionFor("held"));
  session.dataTask(requestFor("http://a.test/refused"), outcomes.completionFor("later"));
  EXPECT_TRUE(outcomes.calls.empty());
  ASSERT_EQ(held->tasks.size(), 1u);
  held->tasks.front()();
  EXPECT_EQ(outcomes.calls["now"], 1);

  transport->complete("http://a.test/held");
  EXPECT_EQ(outcomes.calls["held"], 1);
  EXPECT_EQ(outcomes.calls["later"], 1);
  EXPECT_EQ(held->tasks.size(), 1u);
}

// What the waiting transfers hold is bounded in bytes, not in number: a
// sender of endless long requests (a page's tracking messages to a server
// that never answers) gets errors for those past the limit instead of a
// queue that grows without end. A transfer that can start now is taken
// whatever waits, and a place that frees lets the queue take more.
TEST_F(TransferLimitsTest, WaitingTransfersHoldAtMostTheirByteLimit) {
  const std::string longPath(64 * 1024, 'x');
  HTTPSessionConfiguration configuration;
  configuration.maximumTransfersInFlight = 2;
  configuration.maximumTransfersPerHost = 1;
  // Room for three long requests (with the records of their host and
  // owner), and a little more.
  configuration.maximumWaitingBytes = 3 * (longPath.size() + 2048);
  HTTPSession session(configuration, transport, queue);
  const auto ask = [&](const std::string& url) { session.dataTask(requestFor(url), outcomes.completionFor(url)); };

  const std::string running = "http://a.test/running";
  const std::vector<std::string> waiting = {"http://a.test/1/" + longPath, "http://a.test/2/" + longPath,
                                            "http://a.test/3/" + longPath};
  const std::string pastTheLimit = "http://a.test/4/" + longPath;
  const std::string short1 = "http://a.test/short";
  const std::string startsAtOnce = "http://b.test/" + longPath;
  const std::string waitsPastTheLimit = "http://c.test/" + longPath;
  for (const std::string& url : {running, waiting[0], waiting[1], waiting[2], pastTheLimit, short1, startsAtOnce,
                                 waitsPastTheLimit}) {
    ask(url);
  }
  EXPECT_EQ(transport->started(), (std::vector<std::string>{running, startsAtOnce}));
  for (const std::string& url : {pastTheLimit, waitsPastTheLimit}) {
    ASSERT_EQ(outcomes.calls[url], 1) << url.substr(0, 16);
    const HTTPResult& result = outcomes.results[url];
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, static_cast<int>(HTTPErrorCode::unknown));
    ASSERT_TRUE(result.error->underlyingError);
    EXPECT_EQ(result.error->underlyingError->localizedDescription, "too many transfers are waiting to start");
  }

  // One waiting transfer starts: the room it leaves takes another.
  transport->complete(running);
  const std::string afterARoom = "http://a.test/5/" + longPath;
  ask(afterARoom);
  EXPECT_EQ(outcomes.calls[afterARoom], 0);
  transport->completeAll();
  EXPECT_EQ(onHost(transport->started(), "a.test"),
            (std::vector<std::string>{running, waiting[0], waiting[1], waiting[2], short1, afterARoom}));
  for (const std::string& url : transport->started()) EXPECT_EQ(outcomes.calls[url], 1) << url.substr(0, 16);
}

TEST_F(TransferLimitsTest, ADestroyedSessionCancelsWhatWaitsAndLetsWhatRunsFinish) {
  auto session = makeSession(1, 1);
  const std::vector<std::string> urls = urlsOf("a.test", 3);
  for (const std::string& url : urls) session->dataTask(requestFor(url), outcomes.completionFor(url));
  session.reset();
  for (const std::string& url : {urls[1], urls[2]}) {
    ASSERT_EQ(outcomes.calls[url], 1) << url;
    ASSERT_TRUE(outcomes.results[url].error);
    EXPECT_EQ(outcomes.results[url].error->code, static_cast<int>(HTTPErrorCode::cancelled));
  }
  EXPECT_EQ(outcomes.calls[urls[0]], 0);
  transport->complete(urls[0]);
  EXPECT_EQ(outcomes.calls[urls[0]], 1);
  EXPECT_EQ(transport->started(), std::vector<std::string>{urls[0]});
}

// A completion of the session may hold its limiter while the session ends
// (here: a transfer that cannot start, completed as the one before it ends,
// whose completion ends the session). The session's transport still goes
// with the session, not later on whatever thread that completion runs: a
// transport released on its own thread could not stop that thread.
TEST_F(TransferLimitsTest, ASessionLetsGoOfItsTransportWhereItEnds) {
  auto owned = std::make_shared<HoldingTransport>();
  const std::weak_ptr<HoldingTransport> transportOfTheSession = owned;
  HoldingTransport& held = *owned;
  const std::vector<std::string> urls = urlsOf("a.test", 2);
  held.refuses = [&](const HTTPRequest& request) { return request.url.absoluteString() == urls[1]; };
  HTTPSessionConfiguration configuration;
  configuration.maximumTransfersInFlight = 1;
  auto session = std::make_unique<HTTPSession>(configuration, std::move(owned), queue);

  session->dataTask(requestFor(urls[0]), outcomes.completionFor(urls[0]));
  std::optional<bool> goneWithTheSession;
  session->dataTask(requestFor(urls[1]), [&](HTTPResult) {
    session.reset();
    goneWithTheSession = transportOfTheSession.expired();
  });
  HTTPCompletion first = held.answered(urls[0]);
  first(HoldingTransport::ok(urls[0]));
  ASSERT_TRUE(goneWithTheSession.has_value());
  EXPECT_TRUE(*goneWithTheSession);
  EXPECT_EQ(outcomes.calls[urls[0]], 1);
}

// Owners and deadlines. The sessions keep time on a loop of the test's own,
// on a virtual clock.
class FairTurnsTest : public TransferLimitsTest {
 protected:
  // The shared session's shape: 16 places, 6 to a host, 4 for an owner.
  std::unique_ptr<HTTPSession> makeSession(HTTPSessionConfiguration configuration = sharedShape()) {
    configuration.deadlineLoop = loop;
    return std::make_unique<HTTPSession>(configuration, transport, queue);
  }
  static HTTPSessionConfiguration sharedShape() {
    HTTPSessionConfiguration configuration;
    configuration.maximumTransfersPerOwner = kOwnerTransferLimit;
    return configuration;
  }
  void ask(HTTPSession& session, const std::string& url, TransferOwner owner) {
    HTTPRequest request = requestFor(url);
    request.owner = owner;
    session.dataTask(std::move(request), outcomes.completionFor(url));
  }
  // Whether `url` completed, once, with the HTTP error `code`.
  ::testing::AssertionResult endedWith(const std::string& url, HTTPErrorCode code) {
    if (outcomes.calls[url] != 1) return ::testing::AssertionFailure() << url << " completed " << outcomes.calls[url];
    const HTTPResult& result = outcomes.results[url];
    if (!result.error || result.error->code != static_cast<int>(code)) {
      return ::testing::AssertionFailure() << url << " did not end with error " << static_cast<int>(code);
    }
    return ::testing::AssertionSuccess();
  }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<EventLoop> loop = EventLoop::create(clock);
};

// An ad's answer lists 64 impression URLs on three hosts that never answer;
// what another owner asks for afterwards starts at once, whatever the hung
// owners still have waiting.
TEST_F(FairTurnsTest, OneOwnersHungListHoldsNoPlaceAnotherOwnerNeeds) {
  static_assert(kOwnerTransferLimit == 4 && kHostTransferLimit == 6 && kSessionTransferLimit == 16);
  struct Case {
    const char* name;
    int hungOwners;  // each with 64 URLs on the three hung hosts
  };
  for (const Case& c : {Case{"one hung owner", 1}, Case{"three hung owners", 3}}) {
    SCOPED_TRACE(c.name);
    transport = std::make_shared<HoldingTransport>();
    const auto session = makeSession();
    for (int owner = 0; owner < c.hungOwners; ++owner) {
      const TransferOwner hung = TransferOwner::unique();
      for (int i = 0; i < 64; ++i) {
        ask(*session, "http://hung" + std::to_string(i % 3) + ".test/" + std::to_string(owner) + "/" + std::to_string(i),
            hung);
      }
    }
    EXPECT_EQ(transport->inFlight(), 4u * c.hungOwners);
    const TransferOwner another = TransferOwner::unique();
    const std::vector<std::string> needed = {"http://ads.test/impression", "http://images.test/icon",
                                             "http://images.test/main"};
    for (const std::string& url : needed) ask(*session, url, another);
    const std::vector<std::string> started = transport->started();
    EXPECT_EQ(std::vector<std::string>(started.end() - 3, started.end()), needed);
    transport->completeAll();
  }
}

// Free places go round the owners with waiting transfers: an owner that
// gets one goes to the back, one at its limit waits for a place of its own.
TEST_F(FairTurnsTest, FreePlacesGoInTurnToTheOwnersWithWaitingTransfers) {
  HTTPSessionConfiguration configuration;
  configuration.maximumTransfersInFlight = 2;
  configuration.maximumTransfersPerOwner = 2;
  const auto session = makeSession(configuration);
  const TransferOwner a = TransferOwner::unique(), b = TransferOwner::unique(), c = TransferOwner::unique();
  for (int i = 1; i <= 6; ++i) ask(*session, "http://a.test/" + std::to_string(i), a);
  for (int i = 1; i <= 3; ++i) ask(*session, "http://b.test/" + std::to_string(i), b);
  ask(*session, "http://c.test/1", c);
  transport->completeAll();
  EXPECT_EQ(transport->started(),
            (std::vector<std::string>{"http://a.test/1", "http://a.test/2", "http://b.test/1", "http://c.test/1",
                                      "http://a.test/3", "http://b.test/2", "http://a.test/4", "http://b.test/3",
                                      "http://a.test/5", "http://a.test/6"}));
}

// A transfer's time limit counts from the asking: one still waiting at its
// deadline ends with the time-out without reaching the transport, with or
// without anything else happening in the session; one that starts late gets
// what is left of its limit.
TEST_F(FairTurnsTest, ATransferWaitsNoLongerThanItsTimeLimit) {
  using namespace std::chrono_literals;
  HTTPSessionConfiguration configuration;
  configuration.timeoutIntervalForResource = 30s;
  configuration.maximumTransfersInFlight = 6;
  const auto session = makeSession(configuration);
  // Two hundred calls to a server that never answers: six reach it.
  const std::vector<std::string> calls = urlsOf("never.test", 200);
  for (const std::string& url : calls) ask(*session, url, TransferOwner());
  loop->runFor(20s);
  // One asked for now waits for the first place, which comes at 25 s.
  const std::string late = "http://other.test/late";
  ask(*session, late, TransferOwner());
  EXPECT_EQ(transport->started(), std::vector<std::string>(calls.begin(), calls.begin() + 6));
  EXPECT_EQ(transport->totalTimeoutOf(calls[0]), 30s);

  loop->runFor(5s);
  transport->complete(calls[0]);
  // The place goes to the next call, which has 5 s left.
  EXPECT_EQ(transport->started().back(), calls[6]);
  EXPECT_EQ(transport->totalTimeoutOf(calls[6]), 5s);

  loop->runFor(5s - 1ms);
  EXPECT_EQ(outcomes.calls[calls[7]], 0);
  loop->runFor(1ms);
  // At 30 s every call still waiting has ended, without starting.
  for (std::size_t i = 7; i < calls.size(); ++i) ASSERT_TRUE(endedWith(calls[i], HTTPErrorCode::timedOut)) << i;
  EXPECT_EQ(transport->started().size(), 7u);
  EXPECT_EQ(outcomes.results[calls[7]].error->underlyingError->localizedDescription,
            "the transfer waited past its time limit");

  // The late one starts at the next free place with its 30 s less the wait.
  transport->complete(calls[1]);
  EXPECT_EQ(transport->started().back(), late);
  EXPECT_EQ(transport->totalTimeoutOf(late), 20s);
  transport->completeAll();
}

// Completions counted on the transport's thread, which the test waits for.
class CompletionCount {
 public:
  void add() {
    {
      std::lock_guard lock(mutex_);
      ++count_;
    }
    counted_.notify_all();
  }
  // Whether `count` completions came within the wait's bound (and no more).
  bool reaches(int count) {
    std::unique_lock lock(mutex_);
    return counted_.wait_for(lock, kRealWaitLimit, [&] { return count_ >= count; }) && count_ == count;
  }

 private:
  std::mutex mutex_;
  std::condition_variable counted_;
  int count_ = 0;
};

std::vector<std::string> pathsSeen(const LoopbackServer& server) {
  std::vector<std::string> paths;
  for (const auto& request : server.requests()) paths.push_back(request.path);
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::vector<std::string> paths(int count) {
  std::vector<std::string> result;
  for (int i = 0; i < count; ++i) result.push_back("/" + std::to_string(i));
  return result;
}

// `count` servers that accept every one of `paths(pathCount)` and never answer.
std::vector<std::unique_ptr<LoopbackServer>> hangingServers(int count, int pathCount) {
  std::vector<std::unique_ptr<LoopbackServer>> servers;
  for (int i = 0; i < count; ++i) {
    servers.push_back(std::make_unique<LoopbackServer>());
    for (const std::string& path : paths(pathCount)) servers.back()->respond(path, CannedResponse::hanging());
  }
  return servers;
}

// The curl transport under a session: servers that never answer hold every
// transfer that reaches them, so what they have seen is what is in flight.
// A second session on the same transport shows, by getting its answer,
// that the worker has gone past every transfer queued before it.
TEST(CurlTransferLimitsTest, AtMostTheLimitsReachTheServersAndTheRestFollowInTurn) {
  auto transport = std::make_shared<CurlTransport>();
  const std::vector<std::unique_ptr<LoopbackServer>> servers = hangingServers(4, 10);
  LoopbackServer answering;
  auto session = std::make_unique<HTTPSession>(HTTPSessionConfiguration{}, transport);
  HTTPSession probeSession({}, transport);
  const auto probe = [&] {
    auto answered = std::make_shared<std::promise<void>>();
    probeSession.dataTask(requestFor(answering.url("/")), [answered](HTTPResult) { answered->set_value(); });
    return answered->get_future().wait_for(kRealWaitLimit) == std::future_status::ready;
  };
  // Waits until each server has seen the number of requests given.
  const auto seen = [&](const std::vector<std::size_t>& counts) {
    for (std::size_t i = 0; i < counts.size(); ++i) {
      if (!servers[i]->waitForRequests(counts[i], kRealWaitLimit)) return false;
    }
    return true;
  };

  auto completed = std::make_shared<CompletionCount>();
  for (const auto& server : servers) {
    for (const std::string& path : paths(10)) {
      session->dataTask(requestFor(server->url(path)), [completed](HTTPResult) { completed->add(); });
    }
  }
  // The session's 16 places: six for each of the first two hosts, the rest
  // for the third.
  static_assert(kSessionTransferLimit == 16 && kHostTransferLimit == 6);
  ASSERT_TRUE(seen({6, 6, 4}));
  ASSERT_TRUE(probe());
  EXPECT_EQ(pathsSeen(*servers[0]), paths(6));
  EXPECT_EQ(pathsSeen(*servers[1]), paths(6));
  EXPECT_EQ(pathsSeen(*servers[2]), paths(4));
  EXPECT_EQ(pathsSeen(*servers[3]), paths(0));

  // The first server goes away: its transfers fail, its waiting ones fail at
  // once when their turn comes, and the places pass to the third and fourth.
  servers[0]->stop();
  ASSERT_TRUE(seen({0, 0, 6, 4}));
  ASSERT_TRUE(probe());
  ASSERT_TRUE(completed->reaches(10));
  EXPECT_EQ(pathsSeen(*servers[1]), paths(6));
  EXPECT_EQ(pathsSeen(*servers[2]), paths(6));
  EXPECT_EQ(pathsSeen(*servers[3]), paths(4));

  // The rest end as the servers stop; each completion runs once.
  for (const auto& server : servers) server->stop();
  ASSERT_TRUE(completed->reaches(40));
}

// The hung hosts of an ad's list, for real: three servers that accept and
// never answer hold the 64 URLs of one owner; another owner's requests to a
// server that answers come back while they hang.
TEST(CurlTransferLimitsTest, AnotherOwnersRequestsPassAHungList) {
  auto transport = std::make_shared<CurlTransport>();
  const std::vector<std::unique_ptr<LoopbackServer>> hung = hangingServers(3, 64);
  LoopbackServer answering;
  HTTPSessionConfiguration configuration;
  configuration.maximumTransfersPerOwner = kOwnerTransferLimit;
  auto session = std::make_unique<HTTPSession>(configuration, transport);

  const TransferOwner listed = TransferOwner::unique();
  for (int i = 0; i < 64; ++i) {
    HTTPRequest request = requestFor(hung[i % 3]->url("/" + std::to_string(i)));
    request.owner = listed;
    session->dataTask(std::move(request), [](HTTPResult) {});
  }
  auto answered = std::make_shared<CompletionCount>();
  const TransferOwner another = TransferOwner::unique();
  for (const char* path : {"/impression", "/icon", "/main"}) {
    HTTPRequest request = requestFor(answering.url(path));
    request.owner = another;
    session->dataTask(std::move(request), [answered](HTTPResult result) {
      if (result.response && result.response->statusCode == 200) answered->add();
    });
  }
  EXPECT_TRUE(answered->reaches(3));
  for (const auto& server : hung) server->stop();
}

// A session that completes on the transport's thread, over a curl transport
// that it alone holds, may be let go by its own completion: the transport
// then ends on its worker's thread, which finishes alone instead of joining
// itself (which would stop the process).
TEST(CurlTransferLimitsTest, ASessionMayEndInItsOwnCompletion) {
  LoopbackServer server;
  auto session = std::make_shared<HTTPSession>(HTTPSessionConfiguration{}, std::make_shared<CurlTransport>(), nullptr,
                                               HTTPSession::Delivery::transportThread);
  auto completed = std::make_shared<CompletionCount>();
  session->dataTask(requestFor(server.url("/")), [held = std::shared_ptr<HTTPSession>(session), completed](
                                                     HTTPResult) mutable {
    held.reset();
    completed->add();
  });
  session.reset();
  EXPECT_TRUE(completed->reaches(1));
}

// A listener whose queue of connections is full: the kernel drops every
// further attempt to connect, so that a connection to it is never made (as
// with a host whose packets are dropped).
class UnacceptingListener {
 public:
  UnacceptingListener() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(listen(listener_, 0), 0);
    EXPECT_EQ(getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
    // A backlog of 0 holds one connection, never accepted: this one.
    filler_ = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(connect(filler_, reinterpret_cast<sockaddr*>(&address), length), 0);
  }
  ~UnacceptingListener() {
    close(filler_);
    close(listener_);
  }
  UnacceptingListener(const UnacceptingListener&) = delete;
  UnacceptingListener& operator=(const UnacceptingListener&) = delete;

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  int listener_ = -1;
  int filler_ = -1;
  std::uint16_t port_ = 0;
};

// What one transfer performed on `transport` came to, and how long it took;
// nothing when it did not end within the real-wait bound.
struct Ended {
  HTTPResult result;
  std::chrono::steady_clock::duration after;
};
std::optional<Ended> performAndWait(CurlTransport& transport, HTTPRequest request, HTTPTransferLimits limits) {
  auto done = std::make_shared<std::promise<HTTPResult>>();
  std::future<HTTPResult> result = done->get_future();
  const auto start = std::chrono::steady_clock::now();
  transport.perform(std::move(request), limits, [done](HTTPResult outcome) { done->set_value(std::move(outcome)); });
  if (result.wait_for(kRealWaitLimit) != std::future_status::ready) return std::nullopt;
  return Ended{result.get(), std::chrono::steady_clock::now() - start};
}

// A host that does not answer is let go at the transfer's idle limit,
// whether it never lets the connection be made or takes it and never
// answers; one that drips its answer keeps the transfer going, up to its
// limit in all. Each case's other limit is far past the wait's bound, so
// that ending within it shows which limit ended it.
TEST(CurlStallLimitsTest, AHostThatDoesNotAnswerIsLetGoAtTheLimit) {
  using namespace std::chrono_literals;
  CurlTransport transport;
  UnacceptingListener unaccepting;
  LoopbackServer server;
  server.respond("/silent", CannedResponse::hanging());
  server.respond("/drip", CannedResponse::endless(100ms));
  struct Case {
    const char* name;
    std::string url;
    HTTPTransferLimits limits;
    Duration endsAfter;
  };
  const std::vector<Case> cases = {
      {"a connection never made", unaccepting.url("/"), {300ms, 60s}, 300ms},
      {"a connection made, never answered", server.url("/silent"), {300ms, 60s}, 300ms},
      // A byte every 100 ms moves data well within the idle limit.
      {"an answer dripped a byte at a time", server.url("/drip"), {1s, 2500ms}, 2500ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Ended> ended = performAndWait(transport, requestFor(c.url), c.limits);
    ASSERT_TRUE(ended);
    ASSERT_TRUE(ended->result.error);
    EXPECT_EQ(ended->result.error->code, static_cast<int>(HTTPErrorCode::timedOut));
    EXPECT_GE(ended->after, c.endsAfter);
  }
}

// A transfer whose owner is gone ends as cancelled: one in flight within
// moments (its time-outs are a minute away), one not yet started without
// a connection.
TEST(CurlStallLimitsTest, ATransferNoLongerNeededEndsAsCancelled) {
  using namespace std::chrono_literals;
  CurlTransport transport;
  LoopbackServer server;
  server.respond("/silent", CannedResponse::hanging());
  const auto cancelled = [](const std::optional<Ended>& ended) {
    return ended && ended->result.error && ended->result.error->code == static_cast<int>(HTTPErrorCode::cancelled);
  };

  auto ad = std::make_shared<int>(0);
  HTTPRequest inFlight = requestFor(server.url("/silent"));
  inFlight.neededBy = ad;
  std::optional<Ended> ended;
  std::thread releasing([&] {
    if (server.waitForRequests(1, kRealWaitLimit)) ad.reset();
  });
  ended = performAndWait(transport, std::move(inFlight), {60s, 60s});
  releasing.join();
  EXPECT_TRUE(cancelled(ended));

  HTTPRequest gone = requestFor(server.url("/silent"));
  gone.neededBy = std::weak_ptr<int>();
  EXPECT_TRUE(cancelled(performAndWait(transport, std::move(gone), {60s, 60s})));
  EXPECT_EQ(server.connectionCount(), 1);
}

}  // namespace
}  // namespace QuorvelAds
