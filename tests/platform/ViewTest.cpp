// The headless views: geometry through a tree, safe areas, the tree and its
// hooks, layout passes, and where a tap lands.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/ui/Button.h"
#include "QuorvelAds/platform/ui/ImageView.h"
#include "QuorvelAds/platform/ui/Label.h"
#include "QuorvelAds/platform/ui/TapGestureRecognizer.h"
#include "QuorvelAds/platform/ui/View.h"
#include "QuorvelAds/platform/ui/Window.h"
#include "support/TestEnvironment.h"

namespace QuorvelAds {

void PrintTo(const Rect& rect, std::ostream* out) {
  *out << "(" << rect.origin.x << ", " << rect.origin.y << ", " << rect.size.width << ", " << rect.size.height << ")";
}

namespace {

using testing::TestEnvironment;

// Counts the taps its recognisers and buttons deliver.
struct TapCounter {
  void tapped(TapGestureRecognizer&) { ++taps; }
  void pressed(Button&) { ++presses; }
  int taps = 0;
  int presses = 0;
};

// A view that notes each superview it moved to and each layout pass.
class WatchedView : public View {
 public:
  using View::View;
  void didMoveToSuperview() override { moves.push_back(superview()); }
  void layoutSubviews() override { ++layouts; }
  std::vector<View*> moves;
  int layouts = 0;
};

class ViewTest : public ::testing::Test {
 protected:
  template <class V = View>
  std::shared_ptr<V> add(View& parent, Rect frame) {
    auto view = std::make_shared<V>(frame);
    parent.addSubview(view);
    return view;
  }

  TestEnvironment env;
  Window& window = *env.window();
};

// Window (0,0 390x844) > outer at (10,20), scrolled by (0,5) > inner at (3,4).
TEST_F(ViewTest, RectsConvertThroughAChainWithOffsetsAndBetweenWindows) {
  const auto outer = add(window, Rect(10, 20, 200, 300));
  outer->setBounds(Rect(0, 5, 200, 300));
  const auto inner = add(*outer, Rect(3, 4, 50, 60));
  const auto sibling = add(window, Rect(100, 100, 10, 10));
  const auto detached = std::make_shared<View>(Rect(7, 7, 5, 5));
  const auto otherWindow = Window::create(env.application());
  otherWindow->setFrame(Rect(400, 30, 390, 844));
  const auto inOther = add(*otherWindow, Rect(1, 2, 3, 4));

  struct Case {
    std::string name;
    const View* from;
    const View* to;
    Rect rect;
    Rect expected;
  };
  const std::vector<Case> cases = {
      {"inner to window", inner.get(), &window, Rect(0, 0, 50, 60), Rect(13, 19, 50, 60)},
      {"inner to its window (none given)", inner.get(), nullptr, Rect(1, 1, 2, 2), Rect(14, 20, 2, 2)},
      {"window to inner", &window, inner.get(), Rect(13, 19, 1, 1), Rect(0, 0, 1, 1)},
      {"inner to a sibling of its superview", inner.get(), sibling.get(), Rect(0, 0, 1, 1), Rect(-87, -81, 1, 1)},
      {"outer's bounds origin is its own top left", outer.get(), &window, Rect(0, 5, 1, 1), Rect(10, 20, 1, 1)},
      {"through the screen to another window", inner.get(), inOther.get(), Rect(0, 0, 1, 1),
       Rect(13 - 400 - 1, 19 - 30 - 2, 1, 1)},
      {"a view outside any window keeps its root's coordinates", detached.get(), nullptr, Rect(1, 1, 1, 1),
       Rect(1, 1, 1, 1)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.from->convertRect(c.rect, c.to), c.expected) << c.name;
    if (c.to != nullptr) {
      EXPECT_EQ(c.from->convertRectFrom(c.expected, c.to), c.rect) << c.name << " (back)";
    }
  }
}

TEST(RectTest, IntersectionNeedsSharedArea) {
  const Rect window(0, 0, 390, 844);
  EXPECT_TRUE(window.intersects(Rect(389, 843, 10, 10)));   // one point inside
  EXPECT_FALSE(window.intersects(Rect(390, 0, 10, 10)));    // touching the edge
  EXPECT_FALSE(window.intersects(Rect(-20, -20, 10, 10)));  // wholly outside
  EXPECT_FALSE(window.intersects(Rect(10, 10, 0, 50)));     // no width
  EXPECT_TRUE(window.intersects(Rect(50, 50, -20, -20)));   // read as its standard form
}

TEST_F(ViewTest, SafeAreaInsetsAreTheWindowsSafeAreaSeenFromEachView) {
  window.setSafeAreaInsets(EdgeInsets{47, 0, 34, 10});
  const auto root = env.rootViewController()->view();
  const auto band = add(*root, Rect(0, 20, 390, 100));
  const auto middle = add(*root, Rect(50, 300, 100, 100));
  const auto detached = std::make_shared<View>(Rect(0, 0, 390, 844));

  EXPECT_EQ(root->safeAreaInsets(), (EdgeInsets{47, 0, 34, 10}));
  EXPECT_EQ(band->safeAreaInsets(), (EdgeInsets{27, 0, 0, 10}));
  EXPECT_EQ(middle->safeAreaInsets(), EdgeInsets{});
  EXPECT_EQ(detached->safeAreaInsets(), EdgeInsets{});

  // A change of the insets lays the tree out again on the next turn.
  const auto watched = add<WatchedView>(*root, Rect(0, 0, 10, 10));
  EventLoop::main().runUntilIdle();
  const int layouts = watched->layouts;
  window.setSafeAreaInsets(EdgeInsets{20, 0, 0, 0});
  EXPECT_EQ(watched->layouts, layouts);
  EventLoop::main().runUntilIdle();
  EXPECT_EQ(watched->layouts, layouts + 1);
}

TEST_F(ViewTest, TreeChangesCallDidMoveToSuperviewAndLayoutComesOnceOnALaterTurn) {
  const auto first = add(window, Rect(0, 0, 100, 100));
  const auto second = add(window, Rect(0, 0, 100, 100));
  const auto watched = std::make_shared<WatchedView>(Rect(0, 0, 10, 10));

  first->addSubview(watched);
  second->addSubview(watched);  // moves it
  watched->addSubview(second);  // would make a cycle: refused
  EXPECT_EQ(watched->moves, (std::vector<View*>{first.get(), second.get()}));
  EXPECT_EQ(second->superview(), &window);
  EXPECT_TRUE(first->subviews().empty());
  EXPECT_EQ(watched->window(), &window);
  // Moved by the very element of its old superview's list.
  first->addSubview(second->subviews().front());
  EXPECT_EQ(watched->superview(), first.get());
  EXPECT_TRUE(second->subviews().empty());
  EXPECT_EQ(first->subviews(), (std::vector<std::shared_ptr<View>>{watched}));

  // Changes in a window are laid out together, once, on a later turn.
  EXPECT_EQ(watched->layouts, 0);
  watched->setFrame(Rect(0, 0, 20, 20));
  watched->setNeedsLayout();
  EventLoop::main().runUntilIdle();
  EXPECT_EQ(watched->layouts, 1);
  watched->setCenter(Point{50, 50});  // moving without resizing needs no layout
  EventLoop::main().runUntilIdle();
  EXPECT_EQ(watched->layouts, 1);

  // Stacking: the last subview is on top.
  window.bringSubviewToFront(*first);
  EXPECT_EQ(window.subviews().back(), first);
  window.sendSubviewToBack(*first);
  EXPECT_EQ(window.subviews().front(), first);

  // A superview that goes leaves its subviews without one, and tells them.
  std::shared_ptr<View> parent = std::make_shared<View>();
  parent->addSubview(watched);
  parent.reset();
  EXPECT_EQ(watched->superview(), nullptr);
  EXPECT_EQ(watched->moves.back(), nullptr);
  EXPECT_EQ(watched->window(), nullptr);
}

// A root view, a card on it, and on the card a label and a button.
TEST_F(ViewTest, TapsLandOnTheTopmostViewThatTakesTouches) {
  auto counter = std::make_shared<TapCounter>();
  const auto root = env.rootViewController()->view();
  const auto card = add(*root, Rect(20, 20, 200, 200));
  const auto label = add<Label>(*card, Rect(0, 0, 100, 30));
  const auto button = add<Button>(*card, Rect(0, 100, 100, 30));
  button->addTouchUpInsideAction(counter, &TapCounter::pressed);
  card->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(counter, &TapCounter::tapped));

  // A label takes no touches until told to: the tap goes to the card.
  EXPECT_FALSE(env.tap(*label));
  EXPECT_EQ(counter->taps, 1);
  label->setUserInteractionEnabled(true);
  label->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(counter, &TapCounter::tapped));
  label->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(counter, &TapCounter::tapped));
  EXPECT_TRUE(env.tap(*label));
  EXPECT_EQ(counter->taps, 4);  // both of the label's and the card's

  // A button's tap sends its actions instead of the recognisers above it.
  EXPECT_TRUE(env.tap(*button));
  EXPECT_EQ(counter->presses, 1);
  EXPECT_EQ(counter->taps, 4);

  struct Case {
    std::string name;
    std::function<void()> change;
    std::function<void()> undo;
  };
  const auto cover = std::make_shared<View>(Rect(0, 0, 390, 844));
  const std::vector<Case> cases = {
      {"hidden", [&] { button->setHidden(true); }, [&] { button->setHidden(false); }},
      {"superview hidden", [&] { card->setHidden(true); }, [&] { card->setHidden(false); }},
      {"nearly transparent", [&] { button->setAlpha(0.005); }, [&] { button->setAlpha(1); }},
      {"interaction off", [&] { button->setUserInteractionEnabled(false); },
       [&] { button->setUserInteractionEnabled(true); }},
      {"covered by a later view", [&] { root->addSubview(cover); }, [&] { cover->removeFromSuperview(); }},
      {"outside its superview", [&] { button->setFrame(Rect(0, 300, 100, 30)); },
       [&] { button->setFrame(Rect(0, 100, 100, 30)); }},
      {"not in a window", [&] { card->removeFromSuperview(); }, [&] { root->addSubview(card); }},
  };
  for (const Case& c : cases) {
    const int presses = counter->presses;
    c.change();
    EXPECT_FALSE(env.tap(*button)) << c.name;
    EXPECT_EQ(counter->presses, presses) << c.name;
    c.undo();
    EXPECT_TRUE(env.tap(*button)) << c.name << " (undone)";
    EXPECT_EQ(counter->presses, presses + 1) << c.name << " (undone)";
  }
}

TEST_F(ViewTest, RecognisersAndButtonsHoldTheirTargetsWeakly) {
  auto counter = std::make_shared<TapCounter>();
  const auto root = env.rootViewController()->view();
  const auto image = add<ImageView>(*root, Rect(0, 0, 50, 50));
  image->setUserInteractionEnabled(true);
  const auto recognizer = std::make_shared<TapGestureRecognizer>(counter, &TapCounter::tapped);
  image->addGestureRecognizer(recognizer);
  const auto button = add<Button>(*root, Rect(0, 100, 50, 50));
  button->addTouchUpInsideAction(counter, &TapCounter::pressed);
  EXPECT_EQ(recognizer->view(), image.get());

  std::weak_ptr<TapCounter> watched = counter;
  counter.reset();
  EXPECT_TRUE(watched.expired());
  EXPECT_TRUE(env.tap(*image));   // lands, but reaches no one
  EXPECT_TRUE(env.tap(*button));

  image->removeGestureRecognizer(*recognizer);
  EXPECT_EQ(recognizer->view(), nullptr);
  EXPECT_TRUE(image->gestureRecognizers().empty());
}

TEST(ButtonTest, SizeToFitTakesTheTitleInItsFontAndTheInsets) {
  Button button(Rect(10, 10, 1, 1));
  button.setTitle("INSTALL");
  button.setFont(Font::boldSystemFont(16));
  button.setContentEdgeInsets(EdgeInsets{10, 20, 10, 20});
  button.sizeToFit();
  EXPECT_DOUBLE_EQ(button.bounds().size.width, 7 * 16 * 0.6 + 40);
  EXPECT_DOUBLE_EQ(button.bounds().size.height, 16 * 1.2 + 20);
  EXPECT_EQ(button.frame().origin, (Point{10, 10}));

  Label label;
  label.setText("\xC3\xA9t\xC3\xA9");  // three characters, five bytes
  label.setFont(Font::systemFont(10));
  EXPECT_DOUBLE_EQ(label.sizeThatFits({}).width, 18);
}

}  // namespace
}  // namespace QuorvelAds
