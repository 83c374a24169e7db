// InlineQueue: a task queue for tests that runs each task as it is posted
// (delayed ones too, at once), so that a session's completions are seen as
// soon as they are handed over.
#pragma once

#include "QuorvelAds/platform/TaskQueue.h"

namespace QuorvelAds::testing {

class InlineQueue final : public TaskQueue {
 public:
  void post(Task task) override { task(); }
  void postDelayed(Duration, Task task) override { task(); }
};

}  // namespace QuorvelAds::testing
