// PlatformPlayer: the platform's side of the demo, which the system and the
// user would play on a device: the app's key window with its root view
// controller, the App Store finishing the load of a product sheet, and the
// user's tap on the sheet's close control. The platform feature level stays
// at its default (every branch the stand-ins implement), and the system
// version the SDK reports stays the real one.
//
// Main thread only, like the interface it plays.
#pragma once

#include <memory>

#include "QuorvelAds/platform/store/ProductSheet.h"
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

    // The App Store delivers the product of the sheet presented from the
    // root view controller (coming up or up); gives whether there was one
    // still loading.
    bool completeProductLoad();

    // The user taps the close control of that sheet; gives whether the tap
    // landed on it.
    bool closeProductSheet();

private:
    std::shared_ptr<QuorvelAds::ProductSheet> presentedSheet() const;

    std::shared_ptr<QuorvelAds::Window> window_;
};

}  // namespace QuorvelDemo
