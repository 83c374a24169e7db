#include "QuorvelAds/presentation/video/VideoPlayerView.h"

#include "QuorvelAds/core/ErrorDescription.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/FeatureLevel.h"
#include "QuorvelAds/platform/MainLoopCallback.h"
#include "QuorvelAds/platform/MainThread.h"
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

  progressObs_ =
      player()->addPeriodicTimeObserver(progressInterval(), EventLoop::main(), [weakView = weakSelf()](MediaTime time) {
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
  const std::shared_ptr<PlayerItem>& item = player()->currentItem();
  if (!item) return;
  if (const auto owner = delegate()) owner->progress(time, item->duration());
}

void VideoPlayerView::itemPlayedToEnd(const Notification& notification) {
  QUORVEL_ASSERT_MAIN_THREAD();
  const std::shared_ptr<PlayerItem>& item = player()->currentItem();
  if (!item || notification.object.get() != item.get()) return;
  playbackFinished_ = true;
  if (const auto owner = delegate()) owner->finished();
}

}  // namespace QuorvelAds
