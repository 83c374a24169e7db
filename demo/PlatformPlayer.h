// PlatformPlayer: the platform's side of the demo, which the system, the
// user and an ad's page would play on a device: the app's key window with its
// root view controller, the user's tap on the ad's page and the page's script
// asking to open its link, the App Store finishing the load of a product
// sheet, and the user's taps on the sheet's close control and on the ad's
// close button. (The page's first load finishes by itself, as inline markup
// does.) The platform feature level stays at its default (every branch the
// stand-ins implement), and the system version the SDK reports stays the
// real one.
//
// Main thread only, like the interface it plays.
#pragma once

#include <memory>
#include <optional>

#include "QuorvelAds/platform/URL.h"
#include "QuorvelAds/platform/store/ProductSheet.h"
#include "QuorvelAds/platform/ui/Button.h"
#include "QuorvelAds/platform/web/HeadlessWebView.h"
#include "QuorvelAds/platform/ui/ViewController.h"
#include "QuorvelAds/platform/ui/Window.h"

namespace QuorvelDemo {

class PlatformPlayer {
public:
    // Makes the key window of the application, with a plain root view
    // controller.
    PlatformPlayer();

    // What the ad units present from.
    const std::shared_ptr<QuorvelAds::ViewController>& rootViewController() const;

    // The user taps the web page on top of the window; gives whether the tap
    // landed on it.
    bool tapPage();

    // The first link of that page's markup; none when there is no page or
    // it has no link.
    std::optional<QuorvelAds::URL> pageLink() const;

    // The script of that page asks to open `link`, as the bridge's "open"
    // command; gives whether there was a page.
    bool pageOpens(const QuorvelAds::URL& link);

    // The App Store delivers the product of the sheet on top of the window
    // (coming up or up); gives whether there was one still loading.
    bool completeProductLoad();

    // The user taps the close control of that sheet; gives whether the tap
    // landed on it.
    bool closeProductSheet();

    // Whether the full-screen ad on top of the window shows its close
    // button (a button with the SDK's "xmark" image).
    bool closeButtonShown() const;

    // The user taps that close button; gives whether the tap landed on it.
    bool tapCloseButton();

private:
    // The controller presented last, above all the others; none when the
    // root view controller presents nothing.
    std::shared_ptr<QuorvelAds::ViewController> topmostPresented() const;
    std::shared_ptr<QuorvelAds::ProductSheet> presentedSheet() const;
    // The close button of the ad on top, while it is visible.
    QuorvelAds::Button* closeButton() const;
    // The topmost web view in the window; none when there is none.
    QuorvelAds::HeadlessWebView* page() const;
    // Plays the user's tap at the centre of `view`; gives whether it landed on it.
    bool tap(const QuorvelAds::View& view);

    std::shared_ptr<QuorvelAds::Window> window_;
};

}  // namespace QuorvelDemo
