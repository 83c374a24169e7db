#include "QuorvelAds/presentation/video/VideoPlayerView.h"

#include <new>
#include <string_view>

#include "QuorvelAds/core/ErrorDescription.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/FeatureLevel.h"
#include "QuorvelAds/platform/MainLoopCallback.h"
#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/OutOfMemory.h"
#include "QuorvelAds/platform/device/DevicePlatform.h"

namespace QuorvelAds {
namespace {

// One frame of the main screen.
MediaTime progressInterval() {
  int framesPerSecond = 60;
  if (FeatureLevel::isAtLeast(10, 3)) {
    const int screenRate = DevicePlatform::current()->maximumFramesPerSecond();
    if (screenRate > 0) framesPerSecond = screenRate;
  }
  return MediaTime::fromSeconds(1.0 / framesPerSecond, 1'000'000'000);
}

// The lines of a play that memory holds up.
constexpr std::string_view kPlayDelayedLine = "A video's playback was delayed: out of memory; it goes at the next tick";
constexpr std::string_view kPlayWentLine = "A video's playback went after all";

}  // namespace

VideoPlayerView::~VideoPlayerView() {
  QUORVEL_ASSERT_MAIN_THREAD();
  kvos_.clear();
  if (progressObs_) player()->removeTimeObserver(*progressObs_);
  playbackFinishedObs_.reset();
}

std::weak_ptr<VideoPlayerView> VideoPlayerView::weakSelf() {
  return std::static_pointer_cast<VideoPlayerView>(shared_from_this());
}

void VideoPlayerView::loadAsset(std::shared_ptr<Asset> asset) {
  QUORVEL_ASSERT_MAIN_THREAD();
  auto item = std::make_shared<PlayerItem>(std::move(asset), requiredAssetKeys_);

  // Both reports may come on any thread: they reach the view, which belongs
  // to the main thread, only through the main run loop.
  readinessWake_ =
      std::make_shared<Timer>(Timer::scheduled(EventLoop::main(), Duration::max(), true, [weakView = weakSelf()] {
        if (const auto view = weakView.lock()) view->layerReadinessChanged(view->layer().isReadyForDisplay());
      }));
  // A tick apart while it runs; parked until a play is refused.
  const MediaTime tick = progressInterval();
  tick_ = durationFromSeconds(tick.seconds());
  playRetry_ = Timer::scheduled(EventLoop::main(), tick_, true, [weakView = weakSelf()] {
    if (const auto view = weakView.lock()) view->playAgain();
  });
  playRetry_.setFireDate(MonotonicTime::max());
  kvos_.push_back(layer().observeReadyForDisplay([wake = std::weak_ptr<Timer>(readinessWake_)](bool ready) {
    if (!ready) return;
    if (const std::shared_ptr<Timer> timer = wake.lock()) timer->setFireDate(EventLoop::main().now());
  }));
  kvos_.push_back(item->observeStatus(
      [reportFailure = onMainLoop(weakSelf(), [weakItem = std::weak_ptr<PlayerItem>(item)](VideoPlayerView& view) {
         if (const auto failedItem = weakItem.lock()) view.itemFailed(*failedItem);
       })](const PlayerItem::Status& status) {
        if (status == PlayerItem::Status::failed) reportFailure();
      }));

  progressObs_ = player()->addPeriodicTimeObserver(tick, EventLoop::main(), [weakView = weakSelf()](MediaTime time) {
    if (const auto view = weakView.lock()) view->playerProgressed(time);
  });
  // The new item is not yet current: the block compares, rather than filter
  // on the item.
  playbackFinishedObs_ = NotificationCenter::defaultCenter().addObserver(
      std::string(kPlayerItemDidPlayToEndTimeNotification), [weakView = weakSelf()](const Notification& notification) {
        if (const auto view = weakView.lock()) view->itemPlayedToEnd(notification);
      });

  player()->replaceCurrentItem(std::move(item));
}

void VideoPlayerView::play() noexcept {
  QUORVEL_ASSERT_MAIN_THREAD();
  playWanted_ = true;
  if (tryToPlay() || retrying_) return;
  // Moving the timer takes no memory.
  retrying_ = true;
  playRetry_.setFireDate(addSaturating(EventLoop::main().now(), tick_));
}

void VideoPlayerView::pause() noexcept {
  QUORVEL_ASSERT_MAIN_THREAD();
  cancelPlay();
  // Pausing frees the player's timers and makes none.
  player()->pause();
}

void VideoPlayerView::cancelPlay() noexcept {
  QUORVEL_ASSERT_MAIN_THREAD();
  playWanted_ = false;
  stopRetrying();
}

void VideoPlayerView::playAgain() noexcept {
  // Parked once the play has gone or is not wanted any more; otherwise it
  // fires again at the next tick.
  if (playWanted_ && playDelayed_ && !tryToPlay()) return;
  stopRetrying();
}

void VideoPlayerView::stopRetrying() noexcept {
  if (!retrying_) return;
  retrying_ = false;
  playRetry_.setFireDate(MonotonicTime::max());
}

bool VideoPlayerView::tryToPlay() noexcept {
  try {
    player()->play();
  } catch (const std::bad_alloc&) {
    // The player is as it was: the play goes at a later tick.
    if (!playDelayed_) logErrorOrKeep(kPlayDelayedLine);
    playDelayed_ = true;
    return false;
  }
  if (playDelayed_) logErrorOrKeep(kPlayWentLine);
  playDelayed_ = false;
  return true;
}

void VideoPlayerView::layerReadinessChanged(bool ready) {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (displayReady_ || !ready) return;
  displayReady_ = true;
  if (const auto owner = delegate()) owner->readyForDisplay();
}

void VideoPlayerView::itemFailed(const PlayerItem& item) {
  QUORVEL_ASSERT_MAIN_THREAD();
  const std::optional<PlatformError> error = item.error();
  std::string message = error ? errorDescription(*error) : std::string();
  if (const std::optional<std::string> reason = player()->reasonForWaitingToPlay()) {
    message += " reasonForWaitingToPlay: " + *reason;
  }
  if (const auto owner = delegate()) owner->failed(message);
}

void VideoPlayerView::playerProgressed(MediaTime time) {
  QUORVEL_ASSERT_MAIN_THREAD();
  // Playing: a play that waited has gone.
  if (!playDelayed_) stopRetrying();
  const std::shared_ptr<PlayerItem>& item = player()->currentItem();
  if (!item) return;
  if (const auto owner = delegate()) owner->progress(time, item->duration());
}

void VideoPlayerView::itemPlayedToEnd(const Notification& notification) {
  QUORVEL_ASSERT_MAIN_THREAD();
  const std::shared_ptr<PlayerItem>& item = player()->currentItem();
  if (!item || notification.object.get() != item.get()) return;
  playbackFinished_ = true;
  stopRetrying();
  if (const auto owner = delegate()) owner->finished();
}

}  // namespace QuorvelAds
