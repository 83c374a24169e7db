#include "demo/PlatformPlayer.h"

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

std::shared_ptr<ProductSheet> PlatformPlayer::presentedSheet() const
{
    return std::dynamic_pointer_cast<ProductSheet>(rootViewController()->presentedViewController());
}

bool PlatformPlayer::completeProductLoad()
{
    std::shared_ptr<ProductSheet> sheet = presentedSheet();
    return sheet && sheet->completeLoad(true);
}

bool PlatformPlayer::closeProductSheet()
{
    std::shared_ptr<ProductSheet> sheet = presentedSheet();
    if (!sheet) {
        return false;
    }
    const std::shared_ptr<Button>& close = sheet->closeButton();
    Rect bounds = close->bounds();
    std::shared_ptr<View> landed = window_->tap(close->convertPoint(Point{bounds.midX(), bounds.midY()}, window_.get()));
    return landed && landed->isDescendantOf(*close);
}

}  // namespace QuorvelDemo
