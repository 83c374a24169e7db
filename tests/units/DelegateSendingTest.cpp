#include "QuorvelAds/units/DelegateSending.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/MainThread.h"
#include "support/TestEnvironment.h"

namespace QuorvelAds {
namespace {

// A unit and a host delegate of its: the delegate writes what it received,
// and on which thread, into a log that outlives it.
struct Unit {
  std::string name;
};

struct Received {
  std::string event;
  bool onMainThread;
  bool operator==(const Received&) const = default;
};

class UnitDelegate {
 public:
  explicit UnitDelegate(std::vector<Received>& log) : log_(log) {}
  void unitDidLoad(Unit& unit) { log_.push_back({unit.name + " loaded", isMainThread()}); }
  void unitDidFail(Unit& unit, const std::string& reason) {
    log_.push_back({unit.name + " failed: " + reason, isMainThread()});
  }

 private:
  std::vector<Received>& log_;
};

class DelegateSendingTest : public ::testing::Test {
 protected:
  testing::TestEnvironment env;
  std::vector<Received> log;
  std::shared_ptr<UnitDelegate> delegate = std::make_shared<UnitDelegate>(log);
  std::shared_ptr<Unit> unit = std::make_shared<Unit>(Unit{"banner"});
};

TEST_F(DelegateSendingTest, OnTheMainThreadArrivesAtOnce) {
  const std::size_t pendingBefore = EventLoop::main().pendingTaskCount();
  sendToDelegate(std::weak_ptr(delegate), unit, &UnitDelegate::unitDidLoad);
  sendToDelegate(std::weak_ptr(delegate), unit,
                 [](UnitDelegate& receiver, Unit& sender) { receiver.unitDidFail(sender, "expired"); });
  EXPECT_EQ(log, (std::vector<Received>{{"banner loaded", true}, {"banner failed: expired", true}}));
  EXPECT_EQ(EventLoop::main().pendingTaskCount(), pendingBefore);
}

TEST_F(DelegateSendingTest, ReleasedDelegateReceivesNothing) {
  const std::weak_ptr<UnitDelegate> weakDelegate = delegate;
  // A send from another thread still waiting for the main loop when the host
  // releases its delegate, and a send after the release.
  std::thread([&] { sendToDelegate(weakDelegate, unit, &UnitDelegate::unitDidLoad); }).join();
  delegate.reset();
  sendToDelegate(weakDelegate, unit, &UnitDelegate::unitDidLoad);
  EventLoop::main().runUntilIdle();
  EXPECT_TRUE(log.empty());
}

TEST_F(DelegateSendingTest, FromAnotherThreadArrivesOnTheMainThreadHoldingTheUnit) {
  std::thread([&, weakDelegate = std::weak_ptr(delegate), sender = unit] {
    sendToDelegate(weakDelegate, sender, &UnitDelegate::unitDidLoad);
  }).join();
  // The host lets go of its unit meanwhile: the callback still gets it.
  unit.reset();
  EXPECT_TRUE(log.empty());

  EventLoop::main().runUntilIdle();
  EXPECT_EQ(log, (std::vector<Received>{{"banner loaded", true}}));
}

// Memory that runs out in the host's callback is the host's to handle: sent
// from a task of the SDK's on the main loop, or posted from another thread,
// it leaves the run loop, which the SDK's own failures never do.
TEST_F(DelegateSendingTest, WhatTheHostsCallbackThrowsLeavesTheRunLoop) {
  const auto runsOutOfMemory = [](UnitDelegate&, Unit&) { throw std::bad_alloc(); };
  EventLoop::main().post([&] { sendToDelegate(std::weak_ptr(delegate), unit, runsOutOfMemory); });
  EXPECT_THROW(EventLoop::main().runUntilIdle(), std::bad_alloc);

  std::thread([&] { sendToDelegate(std::weak_ptr(delegate), unit, runsOutOfMemory); }).join();
  EXPECT_THROW(EventLoop::main().runUntilIdle(), std::bad_alloc);

  EventLoop::main().post([] { throw std::bad_alloc(); });
  EXPECT_NO_THROW(EventLoop::main().runUntilIdle());
}

}  // namespace
}  // namespace QuorvelAds
