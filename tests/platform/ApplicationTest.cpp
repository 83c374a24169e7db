// The headless application: opening URLs, the background and foreground
// moves with their notifications, and observations that go with their
// owners.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "QuorvelAds/HeadlessPlatform.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/ui/Application.h"
#include "QuorvelAds/platform/ui/NotificationCenter.h"
#include "support/TestEnvironment.h"

namespace QuorvelAds {
namespace {

using testing::TestEnvironment;

TEST(ApplicationTest, OpeningIsRecordedAndItsOutcomeComesOnALaterTurn) {
  TestEnvironment env;
  const URL first = *URL::parse("https://advertiser.example/landing");
  const URL second = *URL::parse("itms-apps://apps.example/app/id3000000000");
  std::vector<bool> outcomes;

  env.application().open(first, [&](bool opened) { outcomes.push_back(opened); });
  HeadlessPlatform::setOpensURLs(false);
  env.application().open(second, [&](bool opened) { outcomes.push_back(opened); });
  env.application().open(second);
  EXPECT_EQ(env.openedURLs(), (std::vector<URL>{first, second, second}));
  EXPECT_TRUE(outcomes.empty());
  EventLoop::main().runUntilIdle();
  EXPECT_EQ(outcomes, (std::vector<bool>{true, false}));
}

// Observes the application's moves for as long as it lives.
struct Observer {
  Observer() {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    background = center.addObserver(std::string(kApplicationDidEnterBackgroundNotification), [this] { ++pauses; });
    foreground = center.addObserver(std::string(kApplicationWillEnterForegroundNotification), [this] { ++resumes; });
  }
  int pauses = 0;
  int resumes = 0;
  NotificationObservation background;
  NotificationObservation foreground;
};

TEST(ApplicationTest, BackgroundAndForegroundReachObserversWhileTheyLive) {
  TestEnvironment env;
  NotificationCenter& center = NotificationCenter::defaultCenter();
  const std::size_t before = center.observerCount(kApplicationDidEnterBackgroundNotification);
  auto first = std::make_unique<Observer>();
  auto second = std::make_unique<Observer>();
  EXPECT_EQ(center.observerCount(kApplicationDidEnterBackgroundNotification), before + 2);

  HeadlessPlatform::enterBackground();
  HeadlessPlatform::enterForeground();
  EXPECT_EQ(first->pauses, 1);
  EXPECT_EQ(first->resumes, 1);
  EXPECT_EQ(second->pauses, 1);

  first.reset();
  EXPECT_EQ(center.observerCount(kApplicationDidEnterBackgroundNotification), before + 1);
  HeadlessPlatform::enterBackground();
  EXPECT_EQ(second->pauses, 2);

  // An owner that an earlier observer of the same post destroys is not
  // called in it (its callback would touch freed memory).
  std::unique_ptr<Observer> later;
  const NotificationObservation remover =
      center.addObserver(std::string(kApplicationDidEnterBackgroundNotification), [&] { later.reset(); });
  later = std::make_unique<Observer>();
  HeadlessPlatform::enterBackground();
  EXPECT_EQ(later, nullptr);
  EXPECT_EQ(second->pauses, 3);
}

// An observation ended during a post leaves the list once the post is over,
// and goes then whole: what its callback held (here the last reference to
// another owner, whose observations end as it goes) may end or add
// observations as it goes, and the list stays exact.
TEST(ApplicationTest, WhatAnObservationEndedInAPostHeldMayEndOthersAsItGoes) {
  TestEnvironment env;
  NotificationCenter& center = NotificationCenter::defaultCenter();
  const std::size_t before = center.observerCount(kApplicationDidEnterBackgroundNotification);
  std::weak_ptr<Observer> held;
  NotificationObservation endsItself;
  {
    auto owner = std::make_shared<Observer>();
    held = owner;
    endsItself = center.addObserver(std::string(kApplicationDidEnterBackgroundNotification),
                                    [&endsItself, owner = std::move(owner)] { endsItself.reset(); });
  }
  const auto later = std::make_unique<Observer>();

  HeadlessPlatform::enterBackground();
  EXPECT_TRUE(held.expired());
  EXPECT_EQ(center.observerCount(kApplicationDidEnterBackgroundNotification), before + 1);
  HeadlessPlatform::enterForeground();
  HeadlessPlatform::enterBackground();
  EXPECT_EQ(later->pauses, 2);
  EXPECT_EQ(later->resumes, 1);
}

// The state changes before the move's notification goes out, so that what
// the notification resumes finds the app active, and what it pauses finds
// it away.
TEST(ApplicationTest, ObserversOfAMoveReadTheStateItMovesTo) {
  TestEnvironment env;
  EXPECT_EQ(env.application().state(), Application::State::active);
  std::vector<Application::State> read;
  NotificationCenter& center = NotificationCenter::defaultCenter();
  const NotificationObservation background = center.addObserver(std::string(kApplicationDidEnterBackgroundNotification),
                                                                [&] { read.push_back(env.application().state()); });
  const NotificationObservation foreground = center.addObserver(
      std::string(kApplicationWillEnterForegroundNotification), [&] { read.push_back(env.application().state()); });

  HeadlessPlatform::enterBackground();
  EXPECT_FALSE(env.application().isActive());
  HeadlessPlatform::enterForeground();
  EXPECT_TRUE(env.application().isActive());
  EXPECT_EQ(read, (std::vector<Application::State>{Application::State::background, Application::State::active}));
}

}  // namespace
}  // namespace QuorvelAds
