/*
 * Plays the system's part for headless hosts. Each call finds its target in a view tree or as a
 * presented controller, then drives the headless object's own hooks. Anonymous helpers find a page
 * (searching from the top of the drawing order) or a video (first in tree order), turn a view's
 * middle into window coordinates, get an interstitial's close button and fit a video picture.
 * withValidText repairs script messages without recursion. Taps go through the window's hit-test,
 * so covers and hidden views decide the outcome as on a device. Process-wide settings go to the
 * Application, FeatureLevel and LinuxDevicePlatform singletons.
 */
#include "QuorvelAds/HeadlessPlatform.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "QuorvelAds/platform/Clock.h"
#include "QuorvelAds/platform/FeatureLevel.h"
#include "QuorvelAds/platform/PlatformError.h"
#include "QuorvelAds/platform/device/LinuxDevicePlatform.h"
#include "QuorvelAds/platform/media/MediaTime.h"
#include "QuorvelAds/platform/media/Player.h"
#include "QuorvelAds/platform/media/PlayerItem.h"
#include "QuorvelAds/platform/media/PlayerView.h"
#include "QuorvelAds/platform/protobuf/unicode.h"
#include "QuorvelAds/platform/store/ProductSheet.h"
#include "QuorvelAds/platform/ui/AlertController.h"
#include "QuorvelAds/platform/ui/Application.h"
#include "QuorvelAds/platform/ui/Button.h"
#include "QuorvelAds/platform/ui/TapGestureRecognizer.h"
#include "QuorvelAds/platform/web/HeadlessWebView.h"
#include "QuorvelAds/presentation/fullscreen/InterstitialViewController.h"

namespace QuorvelAds {
namespace {

// The topmost web view in `view`'s tree, `view` included; none when there is none.
HeadlessWebView* topmostPage(View& view) {
  const std::vector<std::shared_ptr<View>>& subviews = view.subviews();
  // Subviews are checked last to first because later ones draw on top, and each subtree before its
  // root. Example: container [pageA, overlay{pageB}] gives pageB.
  for (auto subview = subviews.rbegin(); subview != subviews.rend(); ++subview) {
    if (HeadlessWebView* found = topmostPage(**subview)) return found;
  }
  return dynamic_cast<HeadlessWebView*>(&view);
}

// The first video view in `view`'s tree, `view` included; none when there is none.
PlayerView* firstVideo(View& view) {
  // Pre-order search: the view itself, then each child subtree in order.
  if (auto* video = dynamic_cast<PlayerView*>(&view)) return video;
  for (const std::shared_ptr<View>& subview : view.subviews()) {
    if (PlayerView* found = firstVideo(*subview)) return found;
  }
  return nullptr;
}

// `value` with every text in it, keys included, made valid UTF-8. Built
// without recursion, since a script may post a value nested to any depth: a
// list or dictionary is met twice on the work list, first to put its
// elements on it (in reverse, so that they are mended in order), then to
// gather its elements, by then the last values mended, into its copy.
DynamicValue withValidText(const DynamicValue& value) {
  struct Step {
    const DynamicValue* source;
    bool gather;
  };
  // work is the to-do stack of pointers into value, which outlives the loop; mended is a stack of
  // finished copies.
  std::vector<Step> work{{&value, false}};
  std::vector<DynamicValue> mended;
  while (!work.empty()) {
    const Step step = work.back();
    work.pop_back();
    const DynamicValue::List* list = step.source->listValue();
    const DynamicValue::Dictionary* dictionary = step.source->dictionaryValue();
    if (const std::string* text = step.source->stringValue()) {
      mended.emplace_back(protobuf::makeValidUTF8(*text));
    } else if (list == nullptr && dictionary == nullptr) {
      // Values that are neither text nor containers are copied unchanged.
      mended.push_back(*step.source);
    } else if (!step.gather) {
      work.push_back({step.source, true});
      if (list != nullptr) {
        for (auto item = list->rbegin(); item != list->rend(); ++item) work.push_back({&*item, false});
      } else {
        // The dictionary is only walked forwards, so its entries are pushed in order and that new
        // stretch is then reversed in place.
        const std::size_t first = work.size();
        for (const auto& entry : *dictionary) work.push_back({&entry.second, false});
        std::reverse(work.begin() + static_cast<std::ptrdiff_t>(first), work.end());
      }
    } else {
      // A container's elements are the last count entries of mended. Example: ["a",[1,2]] mends
      // "a", then 1 and 2, then gathers [1,2] (count 2) and finally the outer list (count 2).
      const std::size_t count = list != nullptr ? list->size() : dictionary->size();
      const auto items = mended.end() - static_cast<std::ptrdiff_t>(count);
      DynamicValue copy;
      if (list != nullptr) {
        copy = DynamicValue::List(std::make_move_iterator(items), std::make_move_iterator(mended.end()));
      } else {
        DynamicValue::Dictionary entries;
        auto item = items;
        // Keys are mended here and paired with values in the same iteration order used when they
        // were pushed.
        for (const auto& entry : *dictionary) entries.set(protobuf::makeValidUTF8(entry.first), std::move(*item++));
        copy = std::move(entries);
      }
      mended.erase(items, mended.end());
      mended.push_back(std::move(copy));
    }
  }
  // Exactly one value remains: the copy of the root.
  return std::move(mended.back());
}

// The middle of `view` in the coordinates of its `window`.
Point middleInWindow(const View& view, const Window& window) {
  const Rect bounds = view.bounds();
  return view.convertPoint(Point{bounds.midX(), bounds.midY()}, &window);
}

// The close button of the full-screen ad `presented`; none for a controller
// without one.
Button* closeButtonOf(const ViewController& presented) {
  const auto* ad = dynamic_cast<const InterstitialViewController*>(&presented);
  return ad != nullptr ? ad->closeView().get() : nullptr;
}

// `picture` scaled to lie as large as it can inside `bounds`, centred.
Rect aspectFit(Size picture, Rect bounds) {
  // A zero or negative picture size gives an empty rect instead of dividing by zero.
  if (picture.width <= 0 || picture.height <= 0) return Rect(0, 0, 0, 0);
  // The smaller ratio makes both sides fit. Example: 1920×1080 in 390×844 gives scale 0.203125, so
  // 390×219.375 with a top offset of 312.3125.
  const double scale = std::min(bounds.width() / picture.width, bounds.height() / picture.height);
  const Size fitted{picture.width * scale, picture.height * scale};
  return Rect((bounds.width() - fitted.width) / 2, (bounds.height() - fitted.height) / 2, fitted.width,
              fitted.height);
}

}  // namespace

std::shared_ptr<View> HeadlessPlatform::tap(Window& window, Point point) {
  View* landed = window.hitTest(point);
  if (landed == nullptr) return nullptr;
  // A strong reference is taken before any action runs, so the returned view survives an action
  // that removes it.
  const std::shared_ptr<View> hit = landed->shared_from_this();
  // The nearest button up the chain takes the tap, and no recogniser fires.
  for (View* view = landed; view != nullptr; view = view->superview()) {
    if (auto* button = dynamic_cast<Button*>(view)) {
      button->sendTouchUpInside();
      return hit;
    }
  }
  // Recognisers are gathered before any fires, so an action that changes the tree cannot change
  // which ones fire.
  std::vector<std::shared_ptr<TapGestureRecognizer>> recognizers;
  for (View* view = landed; view != nullptr; view = view->superview()) {
    recognizers.insert(recognizers.end(), view->gestureRecognizers().begin(), view->gestureRecognizers().end());
  }
  for (const auto& recognizer : recognizers) recognizer->recognizeTap();
  return hit;
}

bool HeadlessPlatform::tap(const View& view) {
  Window* window = view.window();
  if (window == nullptr) return false;
  const std::shared_ptr<View> landed = tap(*window, middleInWindow(view, *window));
  // True only when the view or one of its descendants got the tap; a view covering it gives false.
  return landed && landed->isDescendantOf(view);
}

const std::vector<URL>& HeadlessPlatform::openedURLs() { return Application::shared().openedURLs_; }

void HeadlessPlatform::clearOpenedURLs() { Application::shared().openedURLs_.clear(); }

void HeadlessPlatform::setOpensURLs(bool opens) { Application::shared().opensURLs_ = opens; }

void HeadlessPlatform::setFeatureLevel(int major, int minor, int patch) {
  FeatureLevel::set(OperatingSystemVersion{major, minor, patch});
}

void HeadlessPlatform::setSupportedInterfaceOrientations(InterfaceOrientationMask orientations) {
  LinuxDevicePlatform::shared().setSupportedInterfaceOrientations(orientations);
}

void HeadlessPlatform::enterBackground() { Application::shared().moveTo(Application::State::background); }

void HeadlessPlatform::enterForeground() { Application::shared().moveTo(Application::State::active); }

bool HeadlessPlatform::tapPage(View& container) {
  HeadlessWebView* page = topmostPage(container);
  return page != nullptr && tap(*page);
}

std::optional<std::string> HeadlessPlatform::pageMarkup(View& container) {
  HeadlessWebView* page = topmostPage(container);
  if (page == nullptr) return std::nullopt;
  // Gives the text of the first recorded loadHTMLString call; a page never loaded from markup
  // gives none.
  for (const HeadlessWebView::Call& call : page->calls()) {
    if (call.kind == HeadlessWebView::Call::Kind::loadHTMLString) return call.text;
  }
  return std::nullopt;
}

bool HeadlessPlatform::postScriptMessage(View& container, std::string_view handlerName, const DynamicValue& body) {
  HeadlessWebView* page = topmostPage(container);
  // The handler name is mended as well as the body.
  return page != nullptr &&
         page->postScriptMessage(protobuf::makeValidUTF8(handlerName), withValidText(body));
}

std::vector<std::string> HeadlessPlatform::pageScripts(View& container) {
  HeadlessWebView* page = topmostPage(container);
  return page != nullptr ? page->evaluatedScripts() : std::vector<std::string>{};
}

bool HeadlessPlatform::pageNavigates(View& container, const URL& url, Frame frame) {
  HeadlessWebView* page = topmostPage(container);
  if (page == nullptr) return false;
  NavigationAction action{url, FrameInfo{frame == Frame::main}};
  return page->submitNavigationAction(action) == NavigationActionPolicy::allow;
}

bool HeadlessPlatform::pageOpensNewWindow(View& container, const URL& url) {
  HeadlessWebView* page = topmostPage(container);
  if (page == nullptr) return false;
  // No target frame: a new window.
  page->requestNewWindow(NavigationAction{url, std::nullopt});
  // True whenever a page exists, whatever the page does with the request.
  return true;
}

bool HeadlessPlatform::holdPageLoad(View& container) {
  HeadlessWebView* page = topmostPage(container);
  if (page == nullptr) return false;
  page->setHoldsNavigations(true);
  return true;
}

bool HeadlessPlatform::finishPageLoad(View& container) {
  HeadlessWebView* page = topmostPage(container);
  if (page == nullptr) return false;
  // The hold is released before finishing, so the page's later loads no longer wait.
  page->setHoldsNavigations(false);
  return page->finishNavigation();
}

bool HeadlessPlatform::failPageLoad(View& container, LoadFailure failure, std::string_view description) {
  HeadlessWebView* page = topmostPage(container);
  if (page == nullptr) return false;
  page->setHoldsNavigations(false);
  PlatformError error;
  error.localizedDescription = protobuf::makeValidUTF8(description);
  return failure == LoadFailure::beforeCommit ? page->failNavigationBeforeCommit(error)
                                              : page->failNavigationAfterCommit(error);
}

bool HeadlessPlatform::pageShown(View& container) {
  // Walks from the page up to container, checking the page's own hidden flag too. Views above
  // container are not checked, and no page gives false.
  for (const View* view = topmostPage(container); view != nullptr; view = view->superview()) {
    if (view->isHidden()) return false;
    if (view == &container) return true;
  }
  return false;
}

bool HeadlessPlatform::loadVideo(View& container, Duration length, Size pictureSize) {
  PlayerView* video = firstVideo(container);
  const std::shared_ptr<PlayerItem> item = video ? video->player()->currentItem() : nullptr;
  if (!item) return false;
  item->setDuration(MediaTime::fromSeconds(secondsFromDuration(length), 1000));
  item->setPlaybackLikelyToKeepUp(true);
  // The item is made ready first, then the player, then the layer. The layer's picture rect is set
  // before its ready-for-display flag.
  item->markReadyToPlay();
  video->player()->setStatus(Player::Status::readyToPlay);
  // The picture is fitted to the video view's bounds as they are at the time of this call.
  video->layer().setVideoRect(aspectFit(pictureSize, video->bounds()));
  video->layer().setReadyForDisplay(true);
  return true;
}

bool HeadlessPlatform::videoPlayedToItsEnd(View& container) {
  PlayerView* video = firstVideo(container);
  const std::shared_ptr<PlayerItem> item = video ? video->player()->currentItem() : nullptr;
  // False with no item, or while the duration is not numeric.
  return item && item->duration().isNumeric() && item->currentTime().seconds() >= item->duration().seconds();
}

bool HeadlessPlatform::closeButtonShown(const ViewController& presented) {
  const Button* button = closeButtonOf(presented);
  Window* window = button != nullptr ? button->window() : nullptr;
  if (window == nullptr) return false;
  // Hit-tests the button's middle, so a cover above it or the button's own state gives false.
  const View* landed = window->hitTest(middleInWindow(*button, *window));
  return landed != nullptr && landed->isDescendantOf(*button);
}

bool HeadlessPlatform::tapCloseButton(ViewController& presented) {
  const Button* button = closeButtonOf(presented);
  return button != nullptr && tap(*button);
}

bool HeadlessPlatform::completeProductLoad(ViewController& presented) {
  auto* sheet = dynamic_cast<ProductSheet*>(&presented);
  // Returns the sheet's own answer to completeLoad.
  return sheet != nullptr && sheet->completeLoad(true);
}

bool HeadlessPlatform::closeProductSheet(ViewController& presented) {
  auto* sheet = dynamic_cast<ProductSheet*>(&presented);
  // Goes through tap, so the close button must be in a window and not covered.
  return sheet != nullptr && tap(*sheet->closeButton());
}

bool HeadlessPlatform::pressAlertAction(ViewController& presented, std::string_view title) {
  auto* alert = dynamic_cast<AlertController*>(&presented);
  return alert != nullptr && alert->pressAction(title);
}

}  // namespace QuorvelAds
