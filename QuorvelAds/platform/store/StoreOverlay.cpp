/*
 * Keeps one process-wide list of per-scene records, which present and dismissOverlay write and
 * presentedIn and dismissalCount read, matching scenes by address through weak pointers. The send
 * helpers forward each platform event to the delegate only while it still exists. A record holds
 * its overlay strongly, so a presented overlay stays alive until it is dismissed or the records
 * are cleared.
 */
#include "QuorvelAds/platform/store/StoreOverlay.h"

#include <algorithm>
#include <vector>

namespace QuorvelAds {

namespace {

// What happened in one scene.
struct SceneRecord {
  std::weak_ptr<WindowScene> scene;
  // The strong hold that keeps a presented overlay alive; a dismissal resets it.
  std::shared_ptr<StoreOverlay> presented;
  int dismissals = 0;
};

// Main thread only, like the scenes themselves. Records of scenes that are
// gone are dropped at the next look-up, so a new scene at a reused address
// starts afresh.
std::vector<SceneRecord>& sceneRecords() {
  // The list is allocated once and never freed, so no destructor runs on it at exit.
  static auto* const records = new std::vector<SceneRecord>;
  return *records;
}

SceneRecord* findRecord(const WindowScene& scene) {
  std::vector<SceneRecord>& records = sceneRecords();
  // Pruning comes before the search, so a dead record can never match a new scene at the same
  // address.
  std::erase_if(records, [](const SceneRecord& record) { return record.scene.expired(); });
  const auto found = std::find_if(records.begin(), records.end(),
                                  [&](const SceneRecord& record) { return record.scene.lock().get() == &scene; });
  // The pointer stays valid only until the next findRecord or recordOf call, which may prune or
  // grow the vector.
  return found == records.end() ? nullptr : &*found;
}

SceneRecord& recordOf(const std::shared_ptr<WindowScene>& scene) {
  if (SceneRecord* record = findRecord(*scene)) return *record;
  // Reached only when no record exists, so each live scene has at most one record.
  return sceneRecords().emplace_back(SceneRecord{scene, nullptr, 0});
}

}  // namespace

void StoreOverlay::present(const std::shared_ptr<WindowScene>& scene) {
  if (!scene) return;
  // This replaces any earlier overlay of the scene, which the record then stops keeping.
  recordOf(scene).presented = shared_from_this();
}

void StoreOverlay::dismissOverlay(const std::shared_ptr<WindowScene>& scene) {
  if (!scene) return;
  SceneRecord& record = recordOf(scene);
  record.presented.reset();
  // Dismissals are counted even when nothing was presented: two dismissals of an empty scene give
  // a count of 2 and no presented overlay.
  ++record.dismissals;
}

std::shared_ptr<StoreOverlay> StoreOverlay::presentedIn(const WindowScene& scene) {
  // This uses findRecord, not recordOf, so reading never adds a record.
  const SceneRecord* record = findRecord(scene);
  return record ? record->presented : nullptr;
}

int StoreOverlay::dismissalCount(const WindowScene& scene) {
  const SceneRecord* record = findRecord(scene);
  return record ? record->dismissals : 0;
}

void StoreOverlay::clearRecords() { sceneRecords().clear(); }

template <class Event>
void StoreOverlay::send(Event event) {
  // The delegate is locked for each event, so an event sent after the delegate is released is
  // dropped.
  if (const std::shared_ptr<StoreOverlayDelegate> delegate = delegate_.lock()) event(*delegate);
}

void StoreOverlay::sendDidFailToLoad(const PlatformError& error) {
  send([&](StoreOverlayDelegate& delegate) { delegate.storeOverlayDidFailToLoadWithError(*this, error); });
}

void StoreOverlay::sendWillStartPresentation() {
  send([&](StoreOverlayDelegate& delegate) { delegate.storeOverlayWillStartPresentation(*this); });
}

void StoreOverlay::sendDidFinishPresentation() {
  send([&](StoreOverlayDelegate& delegate) { delegate.storeOverlayDidFinishPresentation(*this); });
}

void StoreOverlay::sendWillStartDismissal() {
  send([&](StoreOverlayDelegate& delegate) { delegate.storeOverlayWillStartDismissal(*this); });
}

void StoreOverlay::sendDidFinishDismissal() {
  send([&](StoreOverlayDelegate& delegate) { delegate.storeOverlayDidFinishDismissal(*this); });
}

}  // namespace QuorvelAds
