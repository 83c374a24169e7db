#include "demo/PlatformPlayer.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvelAds/VideoPlayerView.h"
#include "QuorvelAds/platform/DynamicValue.h"
#include "QuorvelAds/platform/media/MediaTime.h"
#include "QuorvelAds/platform/media/PlayerItem.h"
#include "QuorvelAds/platform/ui/AlertController.h"
#include "QuorvelAds/platform/ui/Application.h"

namespace QuorvelDemo {

using namespace QuorvelAds;

PlatformPlayer::PlatformPlayer()
    : window_(Window::create(Application::shared()))
{
    window_->setRootViewController(std::make_shared<ViewController>());
    window_->makeKeyWindow();
}

const std::shared_ptr<ViewController>& PlatformPlayer::rootViewController() const
{
    return window_->rootViewController();
}

std::shared_ptr<ViewController> PlatformPlayer::topmostPresented() const
{
    std::shared_ptr<ViewController> topmost = rootViewController()->presentedViewController();
    while (topmost && topmost->presentedViewController()) {
        topmost = topmost->presentedViewController();
    }
    return topmost;
}

std::shared_ptr<ProductSheet> PlatformPlayer::presentedSheet() const
{
    return std::dynamic_pointer_cast<ProductSheet>(topmostPresented());
}

bool PlatformPlayer::completeProductLoad()
{
    std::shared_ptr<ProductSheet> sheet = presentedSheet();
    return sheet && sheet->completeLoad(true);
}

bool PlatformPlayer::closeProductSheet()
{
    std::shared_ptr<ProductSheet> sheet = presentedSheet();
    return sheet && tap(*sheet->closeButton());
}

bool PlatformPlayer::tap(const View& view)
{
    Rect bounds = view.bounds();
    std::shared_ptr<View> landed = window_->tap(view.convertPoint(Point{bounds.midX(), bounds.midY()}, window_.get()));
    return landed && landed->isDescendantOf(view);
}

namespace {

// The first visible button in `view`'s tree whose image is `imageName`; none
// when there is none.
Button* visibleButtonWithImage(View& view, std::string_view imageName)
{
    if (view.isHidden()) {
        return nullptr;
    }
    auto* button = dynamic_cast<Button*>(&view);
    if (button && button->image() && button->image()->name() == imageName) {
        return button;
    }
    for (const std::shared_ptr<View>& subview : view.subviews()) {
        if (Button* found = visibleButtonWithImage(*subview, imageName)) {
            return found;
        }
    }
    return nullptr;
}

// The topmost web view in `view`'s tree, `view` included; none when there is none.
HeadlessWebView* topmostWebView(View& view)
{
    const std::vector<std::shared_ptr<View>>& subviews = view.subviews();
    for (auto subview = subviews.rbegin(); subview != subviews.rend(); ++subview) {
        if (HeadlessWebView* found = topmostWebView(**subview)) {
            return found;
        }
    }
    return dynamic_cast<HeadlessWebView*>(&view);
}

// The first view of type V in `view`'s tree, `view` included; none when there is none.
template <class V>
V* firstViewOfType(View& view)
{
    if (auto* found = dynamic_cast<V*>(&view)) {
        return found;
    }
    for (const std::shared_ptr<View>& subview : view.subviews()) {
        if (V* found = firstViewOfType<V>(*subview)) {
            return found;
        }
    }
    return nullptr;
}

// Whether `view` and its superviews up to `container` are all shown.
bool shownWithin(const View& view, const View& container)
{
    for (const View* at = &view; at; at = at->superview()) {
        if (at->isHidden()) {
            return false;
        }
        if (at == &container) {
            return true;
        }
    }
    return false;
}

// The target of the first link (href="...") of a page; none when it has none.
std::optional<URL> firstLink(const std::string& html)
{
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

Button* PlatformPlayer::closeButton() const
{
    std::shared_ptr<ViewController> ad = topmostPresented();
    return ad ? visibleButtonWithImage(*ad->view(), "xmark") : nullptr;
}

bool PlatformPlayer::closeButtonShown() const
{
    return closeButton() != nullptr;
}

bool PlatformPlayer::tapCloseButton()
{
    Button* close = closeButton();
    return close && tap(*close);
}

HeadlessWebView* PlatformPlayer::page(View& root)
{
    return topmostWebView(root);
}

bool PlatformPlayer::tapPage()
{
    return tapPage(*window_);
}

std::optional<URL> PlatformPlayer::pageLink() const
{
    return pageLink(*window_);
}

bool PlatformPlayer::pageOpens(const URL& link)
{
    return pageOpens(*window_, link);
}

bool PlatformPlayer::tapPage(View& container)
{
    HeadlessWebView* webView = page(container);
    return webView && tap(*webView);
}

std::optional<URL> PlatformPlayer::pageLink(View& container) const
{
    HeadlessWebView* webView = page(container);
    if (!webView) {
        return std::nullopt;
    }
    // The markup the page was loaded with.
    for (const HeadlessWebView::Call& call : webView->calls()) {
        if (call.kind == HeadlessWebView::Call::Kind::loadHTMLString) {
            return firstLink(call.text);
        }
    }
    return std::nullopt;
}

bool PlatformPlayer::pageOpens(View& container, const URL& link)
{
    return pagePosts(container, {{"command", "open"}, {"url", link.absoluteString()}});
}

bool PlatformPlayer::pagePosts(DynamicValue::Dictionary message)
{
    return pagePosts(*window_, std::move(message));
}

bool PlatformPlayer::pagePosts(View& container, DynamicValue::Dictionary message)
{
    HeadlessWebView* webView = page(container);
    return webView && webView->postScriptMessage("qvMRAIDBridge", std::move(message));
}

VideoPlayerView* PlatformPlayer::videoView() const
{
    std::shared_ptr<ViewController> ad = topmostPresented();
    return ad ? firstViewOfType<VideoPlayerView>(*ad->view()) : nullptr;
}

bool PlatformPlayer::loadVideo()
{
    std::shared_ptr<ViewController> ad = topmostPresented();
    return ad && videoLoads(*ad->view(), kVideoLength);
}

bool PlatformPlayer::videoPlayedToItsEnd() const
{
    VideoPlayerView* video = videoView();
    return video && video->playbackFinished();
}

bool PlatformPlayer::pressAlertAction(const std::string& title)
{
    auto alert = std::dynamic_pointer_cast<AlertController>(topmostPresented());
    return alert && alert->pressAction(title);
}

bool PlatformPlayer::holdPageLoad(View& container)
{
    HeadlessWebView* webView = page(container);
    if (!webView) {
        return false;
    }
    webView->setHoldsNavigations(true);
    return true;
}

bool PlatformPlayer::finishPageLoad(View& container)
{
    HeadlessWebView* webView = page(container);
    if (!webView) {
        return false;
    }
    webView->setHoldsNavigations(false);
    return webView->finishNavigation();
}

bool PlatformPlayer::pageShown(View& container) const
{
    HeadlessWebView* webView = page(container);
    return webView && shownWithin(*webView, container);
}

bool PlatformPlayer::videoLoads(View& container, std::chrono::milliseconds length)
{
    // The SDK's video view is backed by a player layer: the platform reports
    // on the layer and the player's item.
    auto* video = firstViewOfType<VideoPlayerView>(container);
    const std::shared_ptr<PlayerItem> item = video ? video->player()->currentItem() : nullptr;
    if (!item) {
        return false;
    }
    item->setDuration(MediaTime::fromSeconds(std::chrono::duration<double>(length).count(), 1000));
    item->setPlaybackLikelyToKeepUp(true);
    item->markReadyToPlay();
    video->player()->setStatus(Player::Status::readyToPlay);
    // The picture is shown whole, as large as the view allows.
    const Rect bounds = video->bounds();
    const double fittedWidth = std::min(bounds.width(), bounds.height() * 16 / 9);
    const double fittedHeight = fittedWidth * 9 / 16;
    video->layer().setVideoRect(Rect((bounds.width() - fittedWidth) / 2, (bounds.height() - fittedHeight) / 2,
                                     fittedWidth, fittedHeight));
    video->layer().setReadyForDisplay(true);
    return true;
}

std::optional<URL> PlatformPlayer::lastURLOpenedOutside() const
{
    const std::vector<URL>& opened = Application::shared().openedURLs();
    if (opened.empty()) {
        return std::nullopt;
    }
    return opened.back();
}

}  // namespace QuorvelDemo
