#include "demo/PlatformPlayer.h"

#include <string>
#include <string_view>
#include <vector>

#include "QuorvelAds/HeadlessPlatform.h"
#include "QuorvelAds/platform/ui/Application.h"

namespace QuorvelDemo {

using namespace QuorvelAds;

namespace {

// The size of the videos' picture (16:9).
constexpr Size kVideoPicture{1280, 720};

// The handler the SDK's pages post their bridge's commands to.
constexpr std::string_view kBridgeHandler = "qvMRAIDBridge";

}  // namespace

// The root view controller is set here and never replaced, so rootViewController() can hand out a
// reference to it.
PlatformPlayer::PlatformPlayer() : window_(Window::create(Application::shared())) {
  window_->setRootViewController(std::make_shared<ViewController>());
  window_->makeKeyWindow();
}

const std::shared_ptr<ViewController>& PlatformPlayer::rootViewController() const {
  return window_->rootViewController();
}

// Follows the chain of presentations to its end: when the root presents an ad and the ad presents
// an App Store sheet, this gives the sheet. It gives null when the root presents nothing.
std::shared_ptr<ViewController> PlatformPlayer::topmostPresented() const {
  std::shared_ptr<ViewController> topmost = rootViewController()->presentedViewController();
  while (topmost && topmost->presentedViewController()) {
    topmost = topmost->presentedViewController();
  }
  return topmost;
}

// The sheet is taken to be whatever sits on top, so this gives false when nothing is presented.
bool PlatformPlayer::completeProductLoad() {
  std::shared_ptr<ViewController> sheet = topmostPresented();
  return sheet && HeadlessPlatform::completeProductLoad(*sheet);
}

bool PlatformPlayer::closeProductSheet() {
  std::shared_ptr<ViewController> sheet = topmostPresented();
  return sheet && HeadlessPlatform::closeProductSheet(*sheet);
}

bool PlatformPlayer::tap(const View& view) { return HeadlessPlatform::tap(view); }

bool PlatformPlayer::screenCovered() const { return topmostPresented() != nullptr; }

namespace {

// The target of the first link (href="...") of a page; none when it has none.
std::optional<URL> firstLink(const std::string& html) {
  // Takes the text between the first href=" and the next double quote. For `<a href="x">` that is
  // x. A link written with single quotes is not found.
  constexpr std::string_view kHref = "href=\"";
  std::size_t start = html.find(kHref);
  if (start == std::string::npos) {
    return std::nullopt;
  }
  start += kHref.size();
  std::size_t end = html.find('"', start);
  if (end == std::string::npos) {
    return std::nullopt;
  }
  return URL::parse(std::string_view(html).substr(start, end - start));
}

}  // namespace

bool PlatformPlayer::closeButtonShown() const {
  std::shared_ptr<ViewController> ad = topmostPresented();
  return ad && HeadlessPlatform::closeButtonShown(*ad);
}

bool PlatformPlayer::tapCloseButton() {
  std::shared_ptr<ViewController> ad = topmostPresented();
  return ad && HeadlessPlatform::tapCloseButton(*ad);
}

// The window-wide steps are the container steps, with the window as the container.
bool PlatformPlayer::tapPage() { return tapPage(*window_); }

std::optional<URL> PlatformPlayer::pageLink() const { return pageLink(*window_); }

bool PlatformPlayer::pageOpens(const URL& link) { return pageOpens(*window_, link); }

bool PlatformPlayer::tapPage(View& container) { return HeadlessPlatform::tapPage(container); }

std::optional<URL> PlatformPlayer::pageLink(View& container) const {
  std::optional<std::string> markup = HeadlessPlatform::pageMarkup(container);
  // No markup means no page, so there is no link either.
  return markup ? firstLink(*markup) : std::nullopt;
}

bool PlatformPlayer::pageOpens(View& container, const URL& link) {
  // Opening a link is the bridge's "open" command, carrying the link's absolute string.
  return pagePosts(container, {{"command", "open"}, {"url", link.absoluteString()}});
}

bool PlatformPlayer::pagePosts(const DynamicValue::Dictionary& message) { return pagePosts(*window_, message); }

bool PlatformPlayer::pagePosts(View& container, const DynamicValue::Dictionary& message) {
  return HeadlessPlatform::postScriptMessage(container, kBridgeHandler, message);
}

bool PlatformPlayer::loadVideo() {
  std::shared_ptr<ViewController> ad = topmostPresented();
  // Every interstitial video lasts kVideoLength (3 seconds) and has a 1280×720 picture.
  return ad && videoLoads(*ad->view(), kVideoLength);
}

bool PlatformPlayer::videoPlayedToItsEnd() const {
  std::shared_ptr<ViewController> ad = topmostPresented();
  return ad && HeadlessPlatform::videoPlayedToItsEnd(*ad->view());
}

bool PlatformPlayer::pressAlertAction(const std::string& title) {
  std::shared_ptr<ViewController> alert = topmostPresented();
  return alert && HeadlessPlatform::pressAlertAction(*alert, title);
}

bool PlatformPlayer::holdPageLoad(View& container) { return HeadlessPlatform::holdPageLoad(container); }

bool PlatformPlayer::finishPageLoad(View& container) { return HeadlessPlatform::finishPageLoad(container); }

bool PlatformPlayer::pageShown(View& container) const { return HeadlessPlatform::pageShown(container); }

bool PlatformPlayer::videoLoads(View& container, std::chrono::milliseconds length) {
  return HeadlessPlatform::loadVideo(container, length, kVideoPicture);
}

std::optional<URL> PlatformPlayer::lastURLOpenedOutside() const {
  const std::vector<URL>& opened = HeadlessPlatform::openedURLs();
  if (opened.empty()) {
    return std::nullopt;
  }
  return opened.back();
}

}  // namespace QuorvelDemo
