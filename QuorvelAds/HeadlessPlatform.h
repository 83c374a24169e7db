// HeadlessPlatform: how a program on Linux plays the system's part for the
// SDK. On a phone the system loads web pages, plays videos, runs the page's
// scripts, loads App Store products and shows alerts, and the user taps what
// they show. Here the SDK draws its ads in headless stand-ins that do nothing
// by themselves; a host that runs the SDK outside tests (a demo, an
// integration check) plays their part through these calls, in terms of the
// windows, views and view controllers it already holds, and for the
// process's application (Application::shared()) as a whole: the URLs it asks
// the system to open, its moves to the background and back.
//
// - A page is the topmost web view in the tree of `container` (container
//   included): an HTML ad's page, a VAST ad's end screen, a unified ad.
// - A video is the first video view of the SDK in the tree of `container`.
// - A sheet, an alert or a full-screen ad is the view controller
//   `presented`, typically the one presented last; a call on any other
//   controller does nothing.
// - The system's settings (the feature level, the orientations the app
//   supports) hold for the whole process.
//
// A call on a view or a controller gives whether it found what it plays on
// (and, where it says so, whether that was in the state the call needs).
// Main thread only, like the views it plays on.
//
// Memory: a call throws std::bad_alloc when memory runs out in the stand-in
// before it has played its part (a message's copy, a tap's targets), having
// played nothing. Memory that runs out in what the SDK does in answer drops
// that piece of the SDK's work, named in the SDK's log, as on the main run
// loop; what the host's own code throws in answer (its delegates, its
// buttons' and recognisers' targets) leaves the call.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvelAds/QuorvelExport.h"
#include "QuorvelAds/platform/Duration.h"
#include "QuorvelAds/platform/DynamicValue.h"
#include "QuorvelAds/platform/URL.h"
#include "QuorvelAds/platform/ui/Geometry.h"
#include "QuorvelAds/platform/ui/InterfaceOrientation.h"
#include "QuorvelAds/platform/ui/View.h"
#include "QuorvelAds/platform/ui/ViewController.h"
#include "QuorvelAds/platform/ui/Window.h"

namespace QuorvelAds {

class QUORVEL_EXPORT HeadlessPlatform {
 public:
  // Where a page asks to load a URL.
  enum class Frame { main, sub };
  // When a page's load fails: before its content began to arrive (before
  // commit), or after.
  enum class LoadFailure { beforeCommit, afterCommit };

  HeadlessPlatform() = delete;

  // --- The system ---

  // The system version whose branches the SDK takes: the newest the
  // stand-ins implement, 17.0, until set lower (to run an older branch: no
  // App Store overlays below 14.0, no safe areas below 11.0, ...). The
  // system version the SDK reports to the ad server stays the real one.
  static void setFeatureLevel(int major, int minor = 0, int patch = 0);
  // The orientations the app supports (InterfaceOrientation.h; portrait and
  // both landscapes until set), which an interstitial's size must suit
  // before it is shown.
  static void setSupportedInterfaceOrientations(InterfaceOrientationMask orientations);

  // --- Taps, and the application ---

  // The user taps `window` at `point` (window coordinates). The tap lands on
  // the topmost view there that takes touches (View.h). When that view is a
  // button, or lies in one, the nearest such button sends its
  // touch-up-inside actions. Otherwise every enabled tap recogniser of the
  // view and of its superviews fires, the deepest view's first. Gives the
  // view the tap landed on; none when it landed on nothing.
  static std::shared_ptr<View> tap(Window& window, Point point);
  // The user taps the middle of `view`; gives whether the tap landed on it
  // or inside it: not when the view is in no window, or when something on
  // top of it or its own state took the tap.
  static bool tap(const View& view);

  // The URLs the app asked the system to open outside it
  // (Application::open), oldest first, and forgetting them.
  static const std::vector<URL>& openedURLs();
  static void clearOpenedURLs();
  // Whether the system opens the URLs the app asks it to (true until set
  // otherwise): the outcome each request's completion gets.
  static void setOpensURLs(bool opens);
  // The app goes to the background, or is about to come back to the
  // foreground: the application's state changes, then the matching
  // notification is posted (Application.h). Nothing of an ad starts while
  // the app is in the background: an ad shown or ready there starts on the
  // return.
  static void enterBackground();
  static void enterForeground();

  // --- Pages ---

  // The user taps the middle of the page; gives whether the tap landed on it.
  static bool tapPage(View& container);
  // The markup the page was loaded with; none without a page or markup.
  static std::optional<std::string> pageMarkup(View& container);
  // The page's script posts `body` to its message handler `handlerName`:
  // any value a script can post, an object as a DynamicValue::Dictionary
  // (its properties in the script's order), an array as a List, a number as
  // an integer or a double, nested to any depth. Its texts and keys reach
  // the SDK as valid UTF-8 (invalid bytes become U+FFFD), as a script's
  // strings do. Gives whether the page has such a handler.
  static bool postScriptMessage(View& container, std::string_view handlerName, const DynamicValue& body);
  // The scripts the SDK ran in the page, oldest first, as the page got them
  // (the bridge's calls with their prefix: "...setViewable(true)").
  static std::vector<std::string> pageScripts(View& container);
  // The page asks to load `url` into its main frame or a sub-frame (a link,
  // a script, an iframe); gives whether the load goes ahead in the page:
  // not when the SDK took the URL elsewhere (the ad's click, or the system
  // opening it outside the app) or refused it, and not without a page.
  static bool pageNavigates(View& container, const URL& url, Frame frame);
  // The page asks for a new window to load `url` in (a link with a target,
  // a script opening a window); gives whether there was a page. The SDK
  // opens no window: the request goes as a main-frame load would.
  static bool pageOpensNewWindow(View& container, const URL& url);
  // The page's loads go on until finishPageLoad or failPageLoad, as on a
  // slow network.
  static bool holdPageLoad(View& container);
  // The page finishes the load it is in; gives whether one was waiting.
  static bool finishPageLoad(View& container);
  // The page's load fails with `description`, before or after commit;
  // gives whether one was waiting.
  static bool failPageLoad(View& container, LoadFailure failure, std::string_view description);
  // Whether the page is shown: it and every view up to `container` are
  // not hidden.
  static bool pageShown(View& container);

  // --- Videos ---

  // The media framework has loaded the video: it lasts `length`, will play
  // without stalling, its picture (of `pictureSize`, in any unit) shows as
  // large as the video view allows without cropping, and its first frame is
  // ready for display. Then it plays in the main run loop's time. Gives
  // whether there was a video with an item to load.
  static bool loadVideo(View& container, Duration length, Size pictureSize);
  // Whether the video has played to the end of its item.
  static bool videoPlayedToItsEnd(View& container);

  // --- Full-screen ads ---

  // Whether the close button of the full-screen ad `presented` shows and
  // takes a tap: not while the ad's loading cover or its skip countdown
  // hides it, nor for an ad without one (a unified ad draws its own in its
  // page).
  static bool closeButtonShown(const ViewController& presented);
  // The user taps that close button; gives whether the tap landed on it.
  static bool tapCloseButton(ViewController& presented);

  // --- App Store product sheets and alerts ---

  // The App Store delivers the product of the sheet; gives whether it was
  // still loading.
  static bool completeProductLoad(ViewController& presented);
  // The user taps the sheet's close control; gives whether the tap landed.
  static bool closeProductSheet(ViewController& presented);
  // The user presses the alert's first action titled `title`; gives whether
  // the alert is on screen (presented, not going) with such an action.
  static bool pressAlertAction(ViewController& presented, std::string_view title);
};

}  // namespace QuorvelAds
