// FullScreenAdViewController: what every full-screen controller of an
// interstitial shares, whatever draws its creative (the controllers with a
// close button and a countdown, InterstitialViewController.h, and the
// unified page that draws its own, UnifiedInterstitialViewController.h).
//
// Its state is one phase beside two conditions:
//   phase      built -> presenting -> showing -> closing -> closed
//              (closing may also follow presenting directly)
//   ready      the creative is ready to be seen (the kind says when)
//   paused     the ad is covered: the app is in the background (also when
//              it was there already at the show), or the App Store sheet or
//              the reward warning is over it
// The ad starts exactly once, at the first moment it is showing, ready and
// not paused, whichever of the three comes last: only then are the
// impression tracked, the clocks started and the page told it is viewable
// (the kind's `startAd`). Readiness that comes during the presentation
// waits for its end; readiness under a cover waits for the resume.
//
// - show (once): the phase is presenting, then will-show to the host (a
//   will-show that throws puts the phase back, and the exception goes on),
//   then the presenter presents the controller
//   without animation, and from then on the app's background and foreground
//   moves pause and resume the ad (the watch of the app's comings and goings
//   is made with the controller, with the close deadline, and armed at the
//   presentation without memory: no ad is on screen without it); an ad
//   shown while the app is in the background (Application::state) is paused
//   at once, so that it starts on the return, as one that went there during
//   its presentation. A presenter
//   that refuses (it presents another controller already, or its view is in
//   no window) fails the display at once: will-hide, the unit's failDisplay
//   with unexpectedViewError (saying which of the two), and its adDidHide,
//   each whatever the host's callback before it threw (the first exception
//   goes on after them, StepCalls.h); the controller is closed. From the
//   presentation until its dismissal has ended the controller holds its
//   unit strongly (the presenter holds the controller), so that a unit the
//   host lets go keeps its ad working. Once
//   presented: "Displaying interstitial"; while the creative is not ready,
//   the display time-out (once per controller; Env::adDisplayTimeout seconds
//   of unpaused time, read when the controller is built; paused from its
//   start when the ad is), and when it runs out the unit fails the display
//   with adDisplayTimedOut; the start when it is due; the unit's adDidShow,
//   also when the start's impression callback threw (its exception goes on
//   after it), so that the host hears did-show of the ad that is up.
// - pause: "Pausing interstitial"; the kind's clocks, the App Store overlay
//   and the content stop. resume: nothing while another controller (the App
//   Store sheet, the reward warning) is presented on top, while the app is
//   in the background (the sheet closed there), or once closing; otherwise
//   "Resuming interstitial", the clocks and the overlay go on, and the
//   content resumes, or the ad starts now when its start was waiting. A
//   page hears that it is viewable only once the ad has started. What
//   counts stops and goes on first, without memory (the clocks, the
//   deadline, the video's pause); the overlay's part and the content's that
//   memory does not suffice for (the page told, the video's pause tracked)
//   are dropped alone, named ("An interstitial's pause in the background",
//   "An interstitial's resume in the foreground" for the app's moves): an
//   ad counts nothing while the app is away.
//   The base content pauses the display time-out and resumes it while the
//   creative is not ready.
// - close (once, and only while presenting or showing): the presenter
//   dismisses the controller (with anything it presents) without animation.
//   The dismissal's end is made with the controller (prepareDismissalEnd,
//   SDKViewController.h), so that a close takes no memory: the close of a
//   display that fails (its time-out, the deadline) takes the ad down, with
//   will-hide before the unit's did-fail-to-display and did-hide after it,
//   whatever memory does then.
// - Whoever dismisses the ad (its close, or the host: its presenter's
//   dismiss, the ad's own, or that of a controller the ad is presented
//   over), the ad runs the close's steps once, with the dismissal under way
//   that takes it (from its viewWillDisappear, or from its viewDidDisappear
//   for an ad presented over a controller already being dismissed): the
//   phase is closing, the app is no longer watched, the time-out and the
//   kind's clocks stop, what the kind owes the host is told
//   (settleBeforeClose: a reward earned), the overlay is taken down and
//   silenced, and the host hears will-hide, last, also when the host's
//   callback before it threw (its exception goes on after it); when the
//   dismissal completes, the ad lets go of
//   its unit and the unit's adDidHide follows (also when nothing holds the
//   controller any more by then). A dismissal asked for while one is under
//   way joins it: one will-hide, one did-hide. A screen of the host's in the
//   dismissal whose viewWillDisappear throws leaves these steps whole: its
//   exception goes on after them (SDKViewController.h). When memory does
//   not suffice to wait for the dismissal's end, the steps run all the same
//   and the adDidHide comes as the ad's view leaves the window. Neither the
//   page nor the video is told more than at any close (a video's close is
//   tracked only for the close button, VASTInterstitialViewController.h).
//   After close the controller starts nothing: readiness, a resume, the end
//   of the presentation or the time-out do nothing (the presentation's end
//   still gives the unit its adDidShow; the unit tells the host did-show
//   while it is ready, InterstitialViewControllerDelegate.h).
// - A close request (the close button, the page) acts only while the ad is
//   presenting or showing; a rewarded ad may answer it with the reward
//   warning (RewardWarningAlert.h): the ad pauses under it; close closes,
//   continue resumes.
// - The App Store overlay relay (StoreOverlayRelay.h) is made when the page
//   first asks for an overlay; its events reach the page once the ad has
//   started, until close. A page that asks to present one once the ad is
//   closing is not heard.
// - Orientations by the ad's logical size (InterstitialOrientation.h); the
//   status bar and the home indicator hidden.
// - The close deadline, the last line of defence that the user can close the
//   ad whatever memory did to the SDK's own steps: a repeating timer made
//   with the controller (when the ad loads: `makeCloseDeadline`), started
//   at the end of the presentation, which takes no memory to start, pause,
//   resume or fire. Its period is the display time-out plus the kind's own
//   delay (closeDeadlineDelaySeconds: the skip delay as the countdown shows
//   it, InterstitialViewController.h) of time on screen: the longest a
//   healthy ad takes on screen to bring its close control up, or to fail.
//   It stands still while the ad is paused with its cover up or the app
//   away, and goes on with the resume; a pause whose cover never came up
//   leaves it running. At each firing: a pause that nothing answered is
//   answered (the ad resumes, and its close control comes up at once);
//   otherwise, unless a clock is on its way to the close control or to the
//   display's failure (closeControlComing), the kind's close control comes
//   up (revealCloseControl); a creative that never got ready then fails the
//   display as at its time-out and the ad leaves the screen, tried again a
//   period later while memory does not suffice. A healthy ad has its close
//   control up, or a clock on its way to it, or has closed, and the deadline
//   changes nothing.
// - The cover watch, made with the deadline: while the ad is paused and
//   the app active, every half second, a paused ad whose cover has gone (or
//   never came) resumes, as the resume that failed to come would have it;
//   the deadline and the clocks go on from there. It stands still once the
//   ad resumes and while the app is away (the app's return resumes the ad),
//   so that an ad back from a pause wakes the main loop no more than one
//   never paused; it starts and stands still without memory.
// - The steps of the show, the start and the close run piece by piece:
//   memory that runs out in one drops it alone, named in the log (the
//   display time-out, the start, did-show), and the host still hears every
//   callback that follows; what takes no memory (the phase, the loading
//   cover's removal, the clocks' pauses and resumes) comes first.
//
// Every callback of a timer, notification, alert or presentation holds the
// controller weakly. Main thread only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QuorvelAds/core/Ad.h"
#include "QuorvelAds/platform/DynamicValue.h"
#include "QuorvelAds/platform/StepCalls.h"
#include "QuorvelAds/platform/ui/NotificationCenter.h"
#include "QuorvelAds/presentation/fullscreen/InterstitialViewControllerDelegate.h"
#include "QuorvelAds/presentation/fullscreen/InterstitialViewControllerProtocol.h"
#include "QuorvelAds/presentation/fullscreen/StoreOverlayRelay.h"
#include "QuorvelAds/presentation/web/HTMLView.h"
#include "QuorvelAds/services/PausableTimer.h"

namespace QuorvelAds {

class FullScreenAdViewController : public InterstitialViewControllerProtocol {
 public:
  enum class Phase { built, presenting, showing, closing, closed };

  // InterstitialViewControllerProtocol.
  void show(ViewController& presenter) override;
  bool showStarted() const override { return phase_ != Phase::built; }
  void close() override;
  void pause() override;
  void resume() override;

  // The close request of the user or of the page.
  virtual void closeTapped() = 0;
  // The page the App Store overlay's notifications go to.
  virtual HTMLView& contentView() = 0;

  // The page's App Store overlay requests (the first makes the relay).
  void prepareStoreOverlay(bool dismissible, StoreOverlayPosition position, std::vector<std::string> eventTrackers,
                           const DynamicValue::Dictionary& skParams);
  void presentStoreOverlay();
  void dismissStoreOverlay();

  // The dismissal that takes the ad, whoever asked for it (see above).
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  bool prefersStatusBarHidden() const override { return true; }
  bool prefersHomeIndicatorAutoHidden() const override { return true; }
  InterfaceOrientationMask supportedInterfaceOrientations() const override;

  const Ad& ad() const { return ad_; }
  Phase phase() const { return phase_; }
  bool adReady() const { return adReady_; }
  bool isPaused() const { return paused_; }
  double loadTimeoutDuration() const { return loadTimeoutDuration_; }
  const std::shared_ptr<PausableTimer>& loadTimeoutTimer() const { return loadTimeoutTimer_; }
  const std::shared_ptr<PausableTimer>& closeDeadline() const { return closeDeadline_; }
  // The App Store overlay relay; none until the page asks for an overlay.
  const StoreOverlayRelay* storeOverlay() const { return storeOverlay_.get(); }
  // The unit that owns the controller; none once it is gone.
  std::shared_ptr<InterstitialViewControllerDelegate> unit() const { return unit_.lock(); }

 protected:
  // How soon a reward earned or granted that memory did not let the unit
  // hear of is tried again.
  static constexpr Duration kRewardRetryInterval = std::chrono::seconds(1);

  // What the unit knows of a rewarded ad's reward. waiting: not earned (or
  // granted) yet; owed: earned, the unit not yet told (memory did not
  // suffice); told.
  enum class Reward { waiting, owed, told };

  FullScreenAdViewController(Ad ad, std::weak_ptr<InterstitialViewControllerDelegate> unit);

  // The kind's own start: runs once, when the ad is showing, ready and not
  // paused. An override calls its base's first.
  virtual void startAd() = 0;
  // Makes the close deadline, its cover watch, the watch of the app's
  // comings and goings, which holds the deadline while the app is away, and
  // the end of the ad's dismissal (see above); each kind's `create` calls
  // it, before the ad can be shown.
  void makeCloseDeadline();
  // How many seconds after the display time-out the close control is up in
  // a healthy show.
  virtual double closeDeadlineDelaySeconds() const { return 0; }
  // Brings the kind's close control up at the deadline, taking no memory.
  virtual void revealCloseControl() {}
  // Whether a clock is on its way to the close control or to the display's
  // failure: the display time-out, running, for a creative not ready yet.
  virtual bool closeControlComing() const;
  // The creative has become ready: the display time-out stops, and the ad
  // starts if it is due.
  void creativeBecameReady();
  // The kind's clocks, which pause first and resume first, and stop at the
  // close.
  virtual void pauseClocks() {}
  virtual void resumeClocks() {}
  virtual void stopClocks() {}
  // Tells the unit what the kind owes the host before will-hide (a reward
  // earned and not told yet), at the close, after stopClocks.
  virtual void settleBeforeClose() {}
  // The content's part of pause and resume (an override calls its base's
  // first). Resuming an ad whose start was waiting starts it instead.
  virtual void pauseContent();
  virtual void resumeContent();
  // Pauses the ad and presents the reward warning over it: closing runs
  // `beforeClose` and then `close`; continuing resumes the ad.
  void showRewardWarning(std::function<void()> beforeClose);
  // Whether the ad has started (it is then seen, unless paused since).
  bool started() const { return started_; }
  // Whether a close request is to be heard now (presenting or showing).
  bool takesCloseRequests() const { return phase_ == Phase::presenting || phase_ == Phase::showing; }
  void sendToHost(InterstitialViewControllerDelegate::HostCallback callback) const;
  // Tries to tell the unit of the reward (its will-reward), unless it was
  // told; gives whether it heard. Marked told before the unit hears of it,
  // so that a host that calls back in finds it so, and so that the kind's
  // retry stops whatever the host's callback throws: that stays in `calls`,
  // to go on once the kind has settled its clocks (calls.finish()). Owed
  // when memory refused the try.
  bool tryToTellTheReward(StepCalls& calls);
  Reward rewardState() const { return reward_; }
  // This controller as `Self`, held weakly (by a callback).
  template <class Self = FullScreenAdViewController>
  std::weak_ptr<Self> weakSelf() {
    return std::static_pointer_cast<Self>(shared_from_this());
  }

 private:
  // The presenter would not present the controller, or memory ran out
  // presenting it: the display fails (unexpectedViewError with the reason).
  void presentationRefused(ViewController& presenter, bool outOfMemory);
  void presentationCompleted();
  // A dismissal under way takes the controller: unless it is closing
  // already, the close's steps, and its end awaited.
  void leaveWithTheDismissal(bool animated);
  // The close's own steps once its dismissal is under way, the host's
  // will-hide last.
  void closing();
  // The dismissal has ended: the ad lets go of its unit, which hears it.
  void closed(const std::shared_ptr<InterstitialViewControllerDelegate>& owner);
  // The app's comings and goings, observed from the controller's making,
  // heard from the presentation to the close (watchesTheApplication_).
  void observeTheApplication();
  void applicationWentAway();
  void applicationCameBack();
  // Another controller (the App Store sheet, the reward warning) is over the
  // ad, its view on screen: not once it has left at the end of its
  // dismissal, before the links are cut.
  bool isCovered();
  // Starts the ad when it is showing, ready and not paused, once.
  void startIfDue();
  bool startIsDue() const { return phase_ == Phase::showing && adReady_ && !paused_ && !started_; }
  void startLoadTimeout();
  void loadTimedOut();
  void closeDeadlinePassed(PausableTimer& deadline);
  // Pauses the close deadline when the ad is out of the user's sight (a
  // cover up, the app away).
  void holdCloseDeadline();
  void coverWatchPassed(PausableTimer& watch);
  // Runs the cover watch while the ad is paused, taking close requests,
  // with the app active; parks it otherwise.
  void watchTheCover();
  StoreOverlayRelay& makeStoreOverlay();
  // Fails the display with the error `makeError` gives, or, when memory does
  // not suffice to make it, with unexpectedViewError "out of memory", made
  // once per process when the first controller is: the host hears the
  // failure all the same.
  template <class MakeError>
  static void failDisplay(InterstitialViewControllerDelegate& owner, MakeError makeError);
  static const Tolvar_Error& displayOutOfMemoryError();

  const Ad ad_;
  Phase phase_ = Phase::built;
  bool adReady_ = false;
  bool paused_ = false;
  bool started_ = false;
  Reward reward_ = Reward::waiting;
  std::shared_ptr<StoreOverlayRelay> storeOverlay_;
  const double loadTimeoutDuration_;
  std::shared_ptr<PausableTimer> loadTimeoutTimer_;
  // Made with the controller, parked until the presentation ends, and its
  // watch, parked except while the ad is paused with the app active.
  std::shared_ptr<PausableTimer> closeDeadline_;
  std::shared_ptr<PausableTimer> coverWatch_;
  // Made with the deadline; they act while this is set (from the
  // presentation to the close).
  NotificationObservation backgroundObservation_;
  NotificationObservation foregroundObservation_;
  bool watchesTheApplication_ = false;
  const std::weak_ptr<InterstitialViewControllerDelegate> unit_;
  // The unit, from the presentation on until the dismissal has ended.
  std::shared_ptr<InterstitialViewControllerDelegate> unitOnScreen_;
  // The dismissal's end could not be awaited (memory ran out): the unit's
  // adDidHide comes with viewDidDisappear.
  bool closesAtDisappearance_ = false;
};

}  // namespace QuorvelAds
