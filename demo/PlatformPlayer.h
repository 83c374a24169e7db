// PlatformPlayer: the platform's side of the demo, which the system, the
// user and an ad's page would play on a device: the app's key window with its
// root view controller, the user's tap on the ad's page and the page's script
// asking to open its link, the App Store finishing the load of a product
// sheet, and the user's taps on the sheet's close control and on the ad's
// close button. (The page's first load finishes by itself, as inline markup
// does, unless the player holds it.) For the video and unified interstitials
// it also plays the media framework loading a video (which then plays in real
// time to its end), a page's script posting its bridge messages, and the
// user's choice in an alert. For the banners and the native ad that the host
// places in its own views, it plays a banner page's slow load, a banner
// video's load, the user's taps on the host's views and the system opening a
// URL outside the app. The platform feature level stays at its default (every
// branch the stand-ins implement), and the system version the SDK reports
// stays the real one.
//
// It plays through the SDK's public interface: the window and views, and
// what the SDK's headless stand-ins need played (HeadlessPlatform.h).
//
// Main thread only, like the interface it plays.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "QuorvelAds/HeadlessPlatform.h"
#include "QuorvelAds/platform/DynamicValue.h"
#include "QuorvelAds/platform/URL.h"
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
  // button and it takes a tap.
  bool closeButtonShown() const;

  // The user taps that close button; gives whether the tap landed on it.
  bool tapCloseButton();

  // The script of the web page on top posts `message` (an object, of
  // values of any kind) to the SDK's bridge; gives whether there was a
  // page.
  bool pagePosts(const QuorvelAds::DynamicValue::Dictionary& message);

  // --- Videos and alerts (the VAST and unified interstitials) ---

  // How long the videos of the interstitials are.
  static constexpr std::chrono::seconds kVideoLength{3};

  // The media framework has loaded the video of the ad on top (see
  // videoLoads); gives whether the ad has a video.
  bool loadVideo();

  // Whether the video of the ad on top has played to its end.
  bool videoPlayedToItsEnd() const;

  // The user presses the action titled `title` of the alert on top; gives
  // whether there was one with that action.
  bool pressAlertAction(const std::string& title);

  // --- Banners and native ads ---
  // `container` is a view of the host's layout (a banner view); the page or
  // video is the one inside it.

  // The page's load goes on until finishPageLoad, as on a slow network;
  // gives whether there was a page.
  bool holdPageLoad(QuorvelAds::View& container);
  // The page finishes loading; gives whether a load was waiting.
  bool finishPageLoad(QuorvelAds::View& container);
  // The video in `container` has loaded: it lasts `length`, is ready to
  // play, its picture fills the container's bounds as far as a 16:9 picture
  // can without cropping, and its first frame is ready for display; gives
  // whether there was a video.
  bool videoLoads(QuorvelAds::View& container, std::chrono::milliseconds length);
  // Whether a page shows in `container` (a VAST banner's end screen, once
  // its video has ended).
  bool pageShown(QuorvelAds::View& container) const;
  // As tapPage, pageLink, pageOpens and pagePosts, for the page in `container`.
  bool tapPage(QuorvelAds::View& container);
  std::optional<QuorvelAds::URL> pageLink(QuorvelAds::View& container) const;
  bool pageOpens(QuorvelAds::View& container, const QuorvelAds::URL& link);
  bool pagePosts(QuorvelAds::View& container, const QuorvelAds::DynamicValue::Dictionary& message);

  // Plays the user's tap at the centre of `view`; gives whether it landed on it.
  bool tap(const QuorvelAds::View& view);

  // Whether a controller is presented over the root view controller (an ad,
  // an App Store sheet): it takes the user's taps on the views below.
  bool screenCovered() const;

  // The URL the app last asked the system to open outside the app; none
  // when it asked for none.
  std::optional<QuorvelAds::URL> lastURLOpenedOutside() const;

 private:
  // The controller presented last, above all the others; none when the
  // root view controller presents nothing.
  std::shared_ptr<QuorvelAds::ViewController> topmostPresented() const;

  std::shared_ptr<QuorvelAds::Window> window_;
};

}  // namespace QuorvelDemo
