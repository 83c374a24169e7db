// Transfers in flight: a session runs at most its limits at once, in all and
// per host, and the others wait their turn in order. First over a transport
// that holds every transfer until the test ends it, then over the curl
// transport against loopback servers that never answer (bounded real waits),
// which also show the transport's own limits on one transfer: a host that
// does not answer let go at the stall limit, and a transfer no longer needed
// cancelled.
#include <gtest/gtest.h>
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
#include <random>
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
#include "platform/support/HeldQueue.h"
#include "platform/support/HoldingTransport.h"
#include "platform/support/InlineQueue.h"
#include "platform/support/LoopbackListener.h"
#include "platform/support/LoopbackServer.h"

namespace QuorvelAds {
namespace {

using testing::CannedResponse;
using testing::Ended;
using testing::HoldingTransport;
using testing::InlineQueue;
using testing::kRealWaitLimit;
using testing::LoopbackListener;
using testing::LoopbackServer;
using testing::performAndWait;
using testing::requestFor;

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
  // 16 places, 6 to a host, unless the test says otherwise.
  std::unique_ptr<HTTPSession> makeSession(std::size_t limit = 16, std::size_t hostLimit = 6) {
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
  const auto session = makeSession(16, 6);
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
  EXPECT_EQ(transport->peak(), 16u);
  EXPECT_EQ(transport->peakPerHost(), 6u);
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
    // The transport refused for want of memory (it threw std::bad_alloc).
    EXPECT_TRUE(isOutOfMemory(*result.error));
    EXPECT_EQ(result.error->underlyingError->localizedDescription, "out of memory");
    EXPECT_FALSE(result.response);
  }
}

// A session that delivers on the transport's thread still never completes
// inside dataTask: a transfer refused as it is handed over completes on the
// callback queue; one refused later, when a place frees on the transport's
// thread, completes there at once.
TEST_F(TransferLimitsTest, TransportThreadDeliveryNeverCompletesInsideDataTask) {
  const auto held = std::make_shared<testing::HeldQueue>();
  transport->refuses = [](const HTTPRequest& request) { return request.url.path() == "/refused"; };
  HTTPSessionConfiguration configuration;
  configuration.maximumTransfersInFlight = 1;
  HTTPSession session(configuration, transport, held, HTTPSession::Delivery::transportThread);

  session.dataTask(requestFor("http://a.test/refused"), outcomes.completionFor("now"));
  session.dataTask(requestFor("http://a.test/held"), outcomes.completionFor("held"));
  session.dataTask(requestFor("http://a.test/refused"), outcomes.completionFor("later"));
  EXPECT_TRUE(outcomes.calls.empty());
  ASSERT_EQ(held->size(), 1u);
  held->runNext();
  EXPECT_EQ(outcomes.calls["now"], 1);

  transport->complete("http://a.test/held");
  EXPECT_EQ(outcomes.calls["held"], 1);
  EXPECT_EQ(outcomes.calls["later"], 1);
  EXPECT_EQ(held->size(), 0u);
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
    EXPECT_EQ(result.error->code, static_cast<int>(HTTPErrorCode::tooManyWaiting));
    EXPECT_EQ(result.error->localizedDescription, "The request was refused: too many requests are waiting to start.");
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
  // The shared session's shape unless the test gives another: 64 places, 6
  // to a host, 4 for an owner, 64 waiting for an owner.
  std::unique_ptr<HTTPSession> makeSession(
      HTTPSessionConfiguration configuration = HTTPSession::sharedConfiguration()) {
    configuration.deadlineLoop = loop;
    return std::make_unique<HTTPSession>(configuration, transport, queue);
  }
  void ask(HTTPSession& session, const std::string& url, TransferOwner owner, bool firstParty = false) {
    HTTPRequest request = requestFor(url);
    request.owner = owner;
    request.firstParty = firstParty;
    session.dataTask(std::move(request), outcomes.completionFor(url));
  }
  // An ad's own GET, to the ad server's URL.
  void askFirstParty(HTTPSession& session, const std::string& url, TransferOwner owner) {
    ask(session, url, owner, true);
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
  static_assert(kOwnerTransferLimit == 4 && kHostTransferLimit == 6 && kSessionTransferLimit == 64);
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

// Hostile owners in the shared session's shape: each fires its list of 64
// tracking URLs, on three hosts of its own that never answer, once or again
// and again (a repeatable event, an app going to the background and back),
// and then another owner asks for an impression and two images. A hostile
// owner holds its 4 places and keeps at most its share waiting; what it asks
// for past that is refused at once, with an error that says why, and the
// other owner's requests start at once while the session has room, or wait
// their turn (never refused) when sixteen hostile owners fill it.
TEST_F(FairTurnsTest, HostileOwnersLeaveAnotherOwnersRequestsTheirTurn) {
  static_assert(kOwnerTransferLimit == 4 && kSessionTransferLimit == 64 && kOwnerWaitingTransferLimit == 256 &&
                kOwnerWaitingByteLimit == kMebibyte);
  struct Case {
    const char* name;
    int hostileOwners;
    int firings;              // of each owner's list
    std::size_t pathBytes;    // of each URL's path: long ones reach the owner's share of bytes first
    std::size_t mostWaiting;  // an owner's waiting transfers
    bool anotherStartsAtOnce;
  };
  const Case cases[] = {
      {"eight hung lists", 8, 1, 8, 60, true},
      {"eight owners firing their lists five times", 8, 5, 8, 256, true},
      {"one owner firing a list of 64 KiB URLs", 1, 1, 64 * 1024, kOwnerWaitingByteLimit / (64 * 1024), true},
      {"sixteen hung lists fill the session", 16, 1, 8, 60, false},
      {"sixteen owners firing their lists five times", 16, 5, 8, 256, false},
  };
  const std::string ownerRefusal = "The request was refused: its ad or page has too many requests waiting to start.";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transport = std::make_shared<HoldingTransport>();
    outcomes = Outcomes();
    const auto session = makeSession();
    std::vector<std::vector<std::string>> asked(c.hostileOwners);
    for (int owner = 0; owner < c.hostileOwners; ++owner) {
      const TransferOwner hostile = TransferOwner::unique();
      for (int firing = 0; firing < c.firings; ++firing) {
        for (int i = 0; i < 64; ++i) {
          std::string url = "http://o" + std::to_string(owner) + "-h" + std::to_string(i % 3) + ".test/" +
                            std::to_string(firing) + "/" + std::to_string(i) + "/";
          url.resize(url.size() + c.pathBytes, 'p');
          ask(*session, url, hostile);
          asked[owner].push_back(url);
        }
      }
    }
    EXPECT_EQ(transport->inFlight(), std::min<std::size_t>(4 * c.hostileOwners, kSessionTransferLimit));
    for (const std::vector<std::string>& urls : asked) {
      std::size_t refused = 0, waiting = 0;
      for (const std::string& url : urls) {
        if (outcomes.calls[url] == 0) {
          if (transport->inFlight(url) == 0) ++waiting;
          continue;
        }
        ASSERT_TRUE(endedWith(url, HTTPErrorCode::tooManyWaitingForOwner));
        EXPECT_EQ(outcomes.results[url].error->localizedDescription, ownerRefusal);
        ++refused;
      }
      EXPECT_LE(waiting, c.mostWaiting);
      EXPECT_GE(waiting + 1, c.mostWaiting);
      EXPECT_EQ(refused, urls.size() - waiting - 4);
    }

    const TransferOwner another = TransferOwner::unique();
    const std::vector<std::string> needed = {"http://ads.test/impression", "http://images.test/icon",
                                             "http://images.test/main"};
    for (const std::string& url : needed) ask(*session, url, another);
    for (const std::string& url : needed) {
      EXPECT_EQ(transport->inFlight(url), c.anotherStartsAtOnce ? 1u : 0u) << url;
      EXPECT_EQ(outcomes.calls[url], 0) << url;
    }
    if (!c.anotherStartsAtOnce) {
      // The first place that frees is the other owner's.
      transport->complete(asked[0][0]);
      EXPECT_EQ(transport->started().back(), needed[0]);
    }
    transport->completeAll();
    for (const std::string& url : needed) {
      ASSERT_EQ(outcomes.calls[url], 1) << url;
      EXPECT_FALSE(outcomes.results[url].error) << url;
    }
  }
}

// An ad's own GETs (the ad server's impression and click URLs) take the
// shared session's first-party places: whatever holds or waits for the
// third-party places, its own or other ads' trackers, they start at once,
// and wait only behind other first-party GETs, for a first-party place.
TEST_F(FairTurnsTest, AnAdsOwnGETsNeverWaitBehindThirdPartyTransfers) {
  static_assert(kFirstPartyTransferLimit == 16 && kHostTransferLimit == 6);
  // Fires `count` tracking URLs for `owner` on three hosts of `prefix` that
  // never answer.
  const auto fireList = [&](HTTPSession& session, const std::string& prefix, int count, TransferOwner owner) {
    for (int i = 0; i < count; ++i) {
      ask(session, "http://" + prefix + std::to_string(i % 3) + ".test/" + std::to_string(i), owner);
    }
  };
  struct Case {
    const char* name;
    std::function<void(HTTPSession&, TransferOwner ad)> before;
    std::string own;  // the ad's own GET
    bool startsAtOnce;
  };
  const std::vector<Case> cases = {
      {"its impression behind its own 64 hung impression trackers",
       [&](HTTPSession& session, TransferOwner ad) { fireList(session, "hung", 64, ad); }, "http://ads.test/imp", true},
      {"its click behind its own 4 dripping trackers, and more",
       [&](HTTPSession& session, TransferOwner ad) { fireList(session, "drip", 12, ad); }, "http://ads.test/click",
       true},
      {"its impression while sixteen hostile ads fill every third-party place",
       [&](HTTPSession& session, TransferOwner) {
         for (int owner = 0; owner < 16; ++owner)
           fireList(session, "o" + std::to_string(owner) + "-", 64, TransferOwner::unique());
       },
       "http://ads.test/imp", true},
      {"its impression behind six other ads' impressions hung on the ad server's host",
       [&](HTTPSession& session, TransferOwner) {
         for (int other = 0; other < 6; ++other) {
           askFirstParty(session, "http://ads.test/imp/" + std::to_string(other), TransferOwner::unique());
         }
         fireList(session, "hung", 64, TransferOwner::unique());
       },
       "http://ads.test/imp", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transport = std::make_shared<HoldingTransport>();
    outcomes = Outcomes();
    const auto session = makeSession();
    const TransferOwner ad = TransferOwner::unique();
    c.before(*session, ad);
    askFirstParty(*session, c.own, ad);
    EXPECT_EQ(transport->inFlight(c.own), c.startsAtOnce ? 1u : 0u);
    if (!c.startsAtOnce) {
      // The first first-party place that frees is its own, while the
      // third-party places stay full.
      transport->complete("http://ads.test/imp/0");
      EXPECT_EQ(transport->started().back(), c.own);
    }
    EXPECT_EQ(outcomes.calls[c.own], 0);
    transport->completeAll();
    EXPECT_EQ(outcomes.calls[c.own], 1);
    EXPECT_FALSE(outcomes.results[c.own].error);
    // The first-party places come on top of the others, never out of them.
    EXPECT_LE(transport->peak(), kSessionTransferLimit + kFirstPartyTransferLimit);
  }
}

// No ad can fill the first-party places. Ads whose own GETs go to hung hosts
// of their own, each as many as it likes (some with long URLs, past their
// share of the waiting bytes), then another ad's own impression GET: one ad
// holds one place, so that it starts at once while the hung ads are fewer
// than the places; once they hold every place it waits, never refused, for
// the first that frees, ahead of what they still have waiting.
TEST_F(FairTurnsTest, NoAdCanFillTheFirstPartyPlaces) {
  static_assert(kFirstPartyTransferLimit == 16 && kFirstPartyOwnerTransferLimit == 1 &&
                kFirstPartyOwnerWaitingByteLimit == kFirstPartyWaitingByteLimit / 4);
  struct Case {
    const char* name;
    int hungAds;
    // Of those, the ads that fire `theirGETs` GETs of `theirPathBytes` each,
    // past their share; the others fire four short ones.
    int pastTheirShare;
    int theirGETs;
    std::size_t theirPathBytes;
    bool anotherWaits;
  };
  const Case cases[] = {
      {"one ad past its waiting share", 1, 1, 100, 4096, false},
      {"fifteen ads, one past its waiting share", 15, 1, 100, 4096, false},
      {"sixteen ads, one past its waiting share", 16, 1, 100, 4096, true},
      // Three shares leave room in the waiting bytes: the other waits.
      {"sixteen ads, three past their waiting share", 16, 3, 100, 4096, true},
      // The share holds an ad's first waiting GET too.
      {"sixteen ads, one with a GET as long as every waiting byte", 16, 1, 2, kFirstPartyWaitingByteLimit - 4096, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transport = std::make_shared<HoldingTransport>();
    outcomes = Outcomes();
    const auto session = makeSession();
    std::vector<std::vector<std::string>> asked(c.hungAds);
    for (int ad = 0; ad < c.hungAds; ++ad) {
      const TransferOwner hung = TransferOwner::unique();
      const bool pastItsShare = ad < c.pastTheirShare;
      for (int i = 0; i < (pastItsShare ? c.theirGETs : 4); ++i) {
        std::string url = "http://hung" + std::to_string(ad) + ".test/" + std::to_string(i) + "/";
        url.resize(url.size() + (pastItsShare ? c.theirPathBytes : 8), 'p');
        askFirstParty(*session, url, hung);
        asked[ad].push_back(url);
      }
    }
    for (int ad = 0; ad < c.hungAds; ++ad) {
      std::size_t running = 0, waiting = 0, refused = 0;
      for (const std::string& url : asked[ad]) {
        if (transport->inFlight(url) == 1) {
          ++running;
        } else if (outcomes.calls[url] == 0) {
          ++waiting;
        } else {
          ASSERT_TRUE(endedWith(url, HTTPErrorCode::tooManyWaitingForOwner)) << ad;
          ++refused;
        }
      }
      EXPECT_EQ(running, 1u) << ad;
      EXPECT_LE(waiting * (ad < c.pastTheirShare ? c.theirPathBytes : 8), kFirstPartyOwnerWaitingByteLimit) << ad;
      EXPECT_EQ(refused > 0, ad < c.pastTheirShare) << ad;
    }

    const std::string another = "http://ads.test/impression";
    askFirstParty(*session, another, TransferOwner::unique());
    EXPECT_EQ(outcomes.calls[another], 0);
    EXPECT_EQ(transport->inFlight(another), c.anotherWaits ? 0u : 1u);
    if (c.anotherWaits) {
      transport->complete(asked[5][0]);
      EXPECT_EQ(transport->started().back(), another);
    }
    transport->completeAll();
    ASSERT_EQ(outcomes.calls[another], 1);
    EXPECT_FALSE(outcomes.results[another].error);
    EXPECT_LE(transport->peak(), kFirstPartyTransferLimit);
  }
}

// An honest ad's own impression list at the list cap, with long URLs, and
// two clicks while it goes out: every GET is kept (one place at a time for
// the ad) and sent, in order.
TEST_F(FairTurnsTest, AnHonestAdsOwnGETsAreAllSent) {
  const auto session = makeSession();
  const TransferOwner ad = TransferOwner::unique();
  std::vector<std::string> fired;
  for (std::size_t i = 0; i < kTrackingURLListLimit; ++i) {
    std::string url = "https://ads.example/impression/" + std::to_string(i) + "?";
    url.resize(url.size() + 3 * 1024, 'q');
    askFirstParty(*session, url, ad);
    fired.push_back(url);
  }
  for (const char* click : {"https://ads.example/click/1", "https://ads.example/click/2"}) {
    askFirstParty(*session, click, ad);
    fired.push_back(click);
  }
  for (const std::string& url : fired) ASSERT_EQ(outcomes.calls[url], 0) << url.substr(0, 40);
  transport->completeAll();
  EXPECT_EQ(transport->started(), fired);
  EXPECT_EQ(transport->peak(), kFirstPartyOwnerTransferLimit);
  for (const std::string& url : fired) {
    ASSERT_EQ(outcomes.calls[url], 1) << url.substr(0, 40);
    EXPECT_FALSE(outcomes.results[url].error) << url.substr(0, 40);
  }
}

// The lists one ad fires at once, each at the list cap, on a host that
// answers: at a video's start its impression, creativeView and start lists
// (192 URLs), then its first quartile's while those still go out. Every one
// is kept waiting (none refused) and every one is sent.
TEST_F(FairTurnsTest, TheListsOneAdFiresAtOnceAreAllKeptAndSent) {
  static_assert(kOwnerWaitingTransferLimit >= 4 * kTrackingURLListLimit - kOwnerTransferLimit);
  const auto session = makeSession();
  const TransferOwner ad = TransferOwner::unique();
  std::vector<std::string> fired;
  for (const char* list : {"impression", "creativeView", "start", "firstQuartile"}) {
    for (std::size_t i = 0; i < kTrackingURLListLimit; ++i) {
      // Long URLs, as trackers' with their parameters are.
      std::string url = "https://track.example/" + std::string(list) + "/" + std::to_string(i) + "?";
      url.resize(url.size() + 1024, 'q');
      ask(*session, url, ad);
      fired.push_back(url);
    }
  }
  for (const std::string& url : fired) ASSERT_EQ(outcomes.calls[url], 0) << url.substr(0, 40);
  EXPECT_EQ(transport->inFlight(), kOwnerTransferLimit);
  transport->completeAll();
  EXPECT_EQ(transport->started(), fired);
  for (const std::string& url : fired) {
    ASSERT_EQ(outcomes.calls[url], 1) << url.substr(0, 40);
    EXPECT_FALSE(outcomes.results[url].error) << url.substr(0, 40);
  }
}

// A request's own time limits: one counted from its transfer's start (a
// tracking GET's), its wait for a place not counted, and one counted from
// its asking (an image's), its wait included. The session's limit counts
// from the asking too, so that a transfer starts with the smallest of what
// is left of them, or ends unstarted once one counted from its asking has
// passed.
TEST_F(FairTurnsTest, ARequestsOwnTimeLimitsCountFromItsStartOrFromItsAsking) {
  using namespace std::chrono_literals;
  static_assert(kGetTimeLimit == 120s);
  struct Case {
    const char* name;
    Duration fromStart;
    Duration fromAsking;
    Duration waited;
    std::optional<Duration> startsWith;  // none: ends unstarted
  };
  const Case cases[] = {
      {"from its start, starting at once", 15s, 0s, 0s, 15s},
      {"from its start, after 20 s waiting", 15s, 0s, 20s, 15s},
      {"from its start, after 110 s waiting", 15s, 0s, 110s, 10s},
      {"from its start, past the session's limit", 15s, 0s, 120s, std::nullopt},
      {"from its asking, starting at once", 0s, 20s, 0s, 20s},
      {"from its asking, after 15 s waiting", 0s, 20s, 15s, 5s},
      {"from its asking, past it", 0s, 20s, 20s, std::nullopt},
      {"both, after 10 s waiting", 15s, 20s, 10s, 10s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transport = std::make_shared<HoldingTransport>();
    outcomes = Outcomes();
    const auto session = makeSession();
    const TransferOwner ad = TransferOwner::unique();
    // The ad's own four places, held, unless it starts at once.
    const std::vector<std::string> holding = urlsOf("hung.test", c.waited > 0s ? 4 : 0);
    for (const std::string& url : holding) ask(*session, url, ad);
    const std::string image = "http://images.test/main.png";
    HTTPRequest request = requestFor(image);
    request.owner = ad;
    request.timeLimit = c.fromStart;
    request.resourceTimeLimit = c.fromAsking;
    session->dataTask(std::move(request), outcomes.completionFor(image));
    loop->runFor(c.waited);
    if (!holding.empty() && outcomes.calls[image] == 0) transport->complete(holding[0]);
    if (c.startsWith) {
      ASSERT_EQ(transport->inFlight(image), 1u);
      EXPECT_EQ(transport->totalTimeoutOf(image), *c.startsWith);
    } else {
      EXPECT_TRUE(endedWith(image, HTTPErrorCode::timedOut));
      EXPECT_EQ(transport->inFlight(image), 0u);
    }
    transport->completeAll();
    EXPECT_EQ(outcomes.calls[image], 1);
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

// The turns follow their rules whatever the mix of owners, hosts and full
// hosts: the session's starts are checked, after every step of a random
// run, against a plain model of the rules that walks every owner. The round
// holds the owners with a waiting transfer and room for another, each at
// its place (given as it joins, and again each time it gets a place, which
// sends it to the back); a free place goes to the first owner in the round
// with a waiting transfer on a host that is not full, and of its transfers
// to the first asked for among those; a transfer that would wait while its
// owner has its most waiting is refused.
TEST_F(FairTurnsTest, TurnsFollowTheirRulesWhateverTheMixOfOwnersAndHosts) {
  struct Shape {
    const char* name;
    std::size_t places, perHost, perOwner, ownerWaiting;
    int hosts, owners;
  };
  const Shape shapes[] = {
      // At most three hosts full at once: owners waiting on four hosts or
      // more always have one that is not.
      {"two to a host", 6, 2, 3, 12, 7, 5},
      {"one to a host", 4, 1, 2, 6, 6, 6},
      {"hosts never full", 5, 6, 2, 8, 4, 7},
      {"many owners, one place each", 8, 3, 1, 3, 5, 40},
  };
  struct Model {
    struct Transfer {
      int host;
      std::string url;
    };
    struct Owner {
      std::vector<Transfer> waiting;  // in the order asked
      std::size_t running = 0;
      bool inTheRound = false;
      std::uint64_t round = 0;
    };
    explicit Model(const Shape& shape) : shape(shape), owners(shape.owners), hostRunning(shape.hosts) {}

    void update(Owner& owner) {
      const bool in = !owner.waiting.empty() && owner.running < shape.perOwner;
      if (in && !owner.inTheRound) owner.round = nextRound++;
      owner.inTheRound = in;
    }
    // The transfer to start now: its owner and its index, or none.
    std::optional<std::pair<int, std::size_t>> next() const {
      if (running >= shape.places) return std::nullopt;
      std::optional<std::pair<int, std::size_t>> found;
      for (int o = 0; o < shape.owners; ++o) {
        if (!owners[o].inTheRound || (found && owners[found->first].round < owners[o].round)) continue;
        for (std::size_t i = 0; i < owners[o].waiting.size(); ++i) {
          if (hostRunning[owners[o].waiting[i].host] < shape.perHost) {
            found = std::pair(o, i);
            break;
          }
        }
      }
      return found;
    }
    void startInTurn() {
      while (const auto taken = next()) {
        Owner& owner = owners[taken->first];
        const Transfer transfer = owner.waiting[taken->second];
        owner.waiting.erase(owner.waiting.begin() + static_cast<std::ptrdiff_t>(taken->second));
        ++owner.running;
        ++hostRunning[transfer.host];
        ++running;
        owner.round = nextRound++;
        update(owner);
        started.push_back(transfer.url);
        inFlight.emplace_back(taken->first, transfer);
      }
    }
    // Whether the transfer was refused.
    bool ask(int o, int host, const std::string& url) {
      Owner& owner = owners[o];
      const bool startsNow =
          running < shape.places && hostRunning[host] < shape.perHost && owner.running < shape.perOwner;
      if (!startsNow && owner.waiting.size() >= shape.ownerWaiting) return true;
      owner.waiting.push_back({host, url});
      update(owner);
      startInTurn();
      return false;
    }
    std::string complete(std::size_t index) {
      const auto [o, transfer] = inFlight[index];
      inFlight.erase(inFlight.begin() + static_cast<std::ptrdiff_t>(index));
      --owners[o].running;
      --hostRunning[transfer.host];
      --running;
      update(owners[o]);
      startInTurn();
      return transfer.url;
    }

    const Shape& shape;
    std::vector<Owner> owners;
    std::vector<std::size_t> hostRunning;
    std::size_t running = 0;
    std::uint64_t nextRound = 0;
    std::vector<std::string> started;
    std::vector<std::pair<int, Transfer>> inFlight;
  };

  for (const Shape& shape : shapes) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
      SCOPED_TRACE(std::string(shape.name) + ", seed " + std::to_string(seed));
      transport = std::make_shared<HoldingTransport>();
      outcomes = Outcomes();
      HTTPSessionConfiguration configuration;
      configuration.maximumTransfersInFlight = shape.places;
      configuration.maximumTransfersPerHost = shape.perHost;
      configuration.maximumTransfersPerOwner = shape.perOwner;
      configuration.maximumWaitingTransfersPerOwner = shape.ownerWaiting;
      const auto session = makeSession(configuration);
      std::vector<TransferOwner> owners;
      for (int o = 0; o < shape.owners; ++o) owners.push_back(TransferOwner::unique());
      Model model(shape);
      std::mt19937 random(seed);
      for (int step = 0; step < 1500; ++step) {
        // Asks outnumber completions, so that queues build up, full hosts
        // among them; runs of completions drain them again.
        const bool draining = (step / 300) % 2 == 1;
        if (model.inFlight.empty() || random() % 10 < (draining ? 3u : 6u)) {
          const int o = static_cast<int>(random() % owners.size());
          const int host = static_cast<int>(random() % static_cast<unsigned>(shape.hosts));
          const std::string url = "http://h" + std::to_string(host) + ".test/" + std::to_string(step);
          ask(*session, url, owners[o]);
          const bool refused = model.ask(o, host, url);
          ASSERT_EQ(outcomes.calls[url] == 1, refused) << "step " << step << ": " << url;
        } else {
          transport->complete(model.complete(random() % model.inFlight.size()));
        }
        ASSERT_EQ(transport->started(), model.started) << "step " << step;
      }
      transport->completeAll();
    }
  }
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

// The clock is read again for each transfer handed to the transport: time
// passes while the limiter delivers the time-outs of other transfers (their
// completions run without its lock), and a deadline that falls meanwhile
// ends its transfer instead of starting it. Here the one place frees at
// 10 s, when the first waiting transfer is overdue and the second's
// deadline is 1 ms off; the first's time-out takes `delivery`.
TEST_F(FairTurnsTest, ADeadlineThatFallsWhileTimeOutsAreDeliveredEndsItsTransfer) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    Duration delivery;
    std::optional<Duration> startsWith;  // what is left of the second's limit, if it starts
  };
  const Case cases[] = {
      {"delivered at once", 0ms, 1ms},
      {"delivered in half a millisecond", 500us, 500us},
      {"delivered at the second's deadline", 1ms, std::nullopt},
      {"delivered past it", 3ms, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transport = std::make_shared<HoldingTransport>();
    outcomes = Outcomes();
    HTTPSessionConfiguration configuration;
    configuration.timeoutIntervalForResource = 10s;
    configuration.maximumTransfersInFlight = 1;
    const auto session = makeSession(configuration);
    ask(*session, "http://a.test/running", TransferOwner());
    HTTPRequest overdue = requestFor("http://a.test/overdue");
    session->dataTask(std::move(overdue), [&](HTTPResult result) {
      outcomes.completionFor("http://a.test/overdue")(std::move(result));
      clock->advance(c.delivery);
    });
    clock->advance(1ms);
    ask(*session, "http://a.test/second", TransferOwner());
    // The place frees just as the deadline check would run.
    clock->advance(10s - 1ms);
    transport->complete("http://a.test/running");

    EXPECT_TRUE(endedWith("http://a.test/overdue", HTTPErrorCode::timedOut));
    if (c.startsWith) {
      EXPECT_EQ(transport->started().back(), "http://a.test/second");
      EXPECT_EQ(transport->totalTimeoutOf("http://a.test/second"), *c.startsWith);
    } else {
      EXPECT_TRUE(endedWith("http://a.test/second", HTTPErrorCode::timedOut));
      EXPECT_EQ(transport->started(), std::vector<std::string>{"http://a.test/running"});
    }
    transport->completeAll();
    loop->runUntilIdle();
  }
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
  HTTPSessionConfiguration configuration;
  configuration.maximumTransfersInFlight = 16;
  configuration.maximumTransfersPerHost = 6;
  auto session = std::make_unique<HTTPSession>(configuration, transport);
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

// The curl transport keeps at most kConnectionLimit connections open, the
// places of the SDK's sessions together: here a session of more places than
// that, all on a server that never answers, reaches it with no more
// connections (the rest wait inside curl, and fail at once once the server
// goes).
TEST(CurlTransferLimitsTest, TheTransportKeepsAtMostItsConnectionLimitOpen) {
  const int transfers = static_cast<int>(kConnectionLimit) + 8;
  const std::vector<std::unique_ptr<LoopbackServer>> servers = hangingServers(1, transfers);
  LoopbackServer& server = *servers.front();
  HTTPSessionConfiguration configuration;
  configuration.maximumTransfersInFlight = static_cast<std::size_t>(transfers);
  configuration.maximumTransfersPerHost = static_cast<std::size_t>(transfers);
  configuration.maximumTransfersPerOwner = static_cast<std::size_t>(transfers);
  HTTPSession session(configuration, std::make_shared<CurlTransport>());
  auto completed = std::make_shared<CompletionCount>();
  for (const std::string& path : paths(transfers)) {
    session.dataTask(requestFor(server.url(path)), [completed](HTTPResult) { completed->add(); });
  }
  ASSERT_TRUE(server.waitForRequests(kConnectionLimit, kRealWaitLimit));
  EXPECT_FALSE(server.waitForRequests(kConnectionLimit + 1, std::chrono::milliseconds(300)));
  EXPECT_EQ(server.connectionCount(), static_cast<int>(kConnectionLimit));
  server.stop();
  EXPECT_TRUE(completed->reaches(transfers));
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
  // A backlog of 0 holds one connection, never accepted: the filler's.
  UnacceptingListener() : listener_(0), filler_(listener_.connectToIt()) {
    EXPECT_TRUE(listener_.listening());
    EXPECT_GE(filler_, 0);
  }
  ~UnacceptingListener() {
    if (filler_ >= 0) close(filler_);
  }
  UnacceptingListener(const UnacceptingListener&) = delete;
  UnacceptingListener& operator=(const UnacceptingListener&) = delete;

  std::string url(std::string_view path) const { return listener_.url(path); }

 private:
  const LoopbackListener listener_;
  const int filler_;
};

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
  inFlight.task = std::make_shared<TransferTask>(ad);
  std::optional<Ended> ended;
  std::thread releasing([&] {
    if (server.waitForRequests(1, kRealWaitLimit)) ad.reset();
  });
  ended = performAndWait(transport, std::move(inFlight), {60s, 60s});
  releasing.join();
  EXPECT_TRUE(cancelled(ended));

  HTTPRequest gone = requestFor(server.url("/silent"));
  gone.task = std::make_shared<TransferTask>(std::weak_ptr<int>());
  EXPECT_TRUE(cancelled(performAndWait(transport, std::move(gone), {60s, 60s})));
  EXPECT_EQ(server.connectionCount(), 1);
}

}  // namespace
}  // namespace QuorvelAds
