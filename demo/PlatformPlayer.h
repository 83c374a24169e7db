// PlatformPlayer: the platform's side of the demo, which the system, the
// user and an ad's page would play on a device: the app's key window with its
// root view controller, the user's tap on the ad's page and the page's script
// asking to open its link, the App Store finishing the load of a product
// sheet, and the user's tap on the sheet's close control. (The page's first
// load finishes by itself, as inline markup does.) The platform feature level stays
// at its default (every branch the stand-ins implement), and the system
// version the SDK reports stays the real one.
//
// Main thread only, like the interface it plays.
#pragma once

#include <memory>
#include <optional>

#include "QuorvelAds/platform/URL.h"
#include "QuorvelAds/platform/store/ProductSheet.h"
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

    // The script of that page asks to open the first link of its markup, as
    // the bridge's "open" command; gives the link, none when there is no
    // page or it has no link.
    std::optional<QuorvelAds::URL> pageOpensItsLink();

    // The App Store delivers the product of the sheet presented from the
    // root view controller (coming up or up); gives whether there was one
    // still loading.
    bool completeProductLoad();

    // The user taps the close control of that sheet; gives whether the tap
    // landed on it.
    bool closeProductSheet();

private:
    std::shared_ptr<QuorvelAds::ProductSheet> presentedSheet() const;
    // The topmost web view in the window; none when there is none.
    QuorvelAds::HeadlessWebView* page() const;
    // Plays the user's tap at the centre of `view`; gives whether it landed on it.
    bool tap(const QuorvelAds::View& view);

    std::shared_ptr<QuorvelAds::Window> window_;
};

}  // namespace QuorvelDemo
