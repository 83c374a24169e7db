// HomeScreenPart: one of the ads of the host app's home screen (the banners,
// the native ad), which goes its way beside the others: it asks for its ads
// when the screen opens, tells the host once how its story went, and takes
// its views off the screen and lets its units go when the screen closes.
//
// Main thread only.
#pragma once

#include <functional>
#include <string_view>
#include <utility>

#include "demo/PlatformPlayer.h"

namespace QuorvelDemo {

class HomeScreenPart {
 public:
  // Hears once how the part's story went: as expected, or the first thing
  // that went wrong.
  using Ended = std::function<void(bool succeeded, std::string_view outcome)>;

  HomeScreenPart(const HomeScreenPart&) = delete;
  HomeScreenPart& operator=(const HomeScreenPart&) = delete;
  virtual ~HomeScreenPart() = default;

  virtual void open() = 0;
  virtual void close() = 0;

 protected:
  HomeScreenPart(PlatformPlayer& platform, Ended ended) : platform_(platform), ended_(std::move(ended)) {}

  // Tells the host how the story went; later calls do nothing. Takes no
  // memory.
  void end(bool succeeded, std::string_view outcome) {
    if (Ended ended = std::exchange(ended_, nullptr)) {
      ended(succeeded, outcome);
    }
  }

  PlatformPlayer& platform_;

 private:
  Ended ended_;
};

}  // namespace QuorvelDemo
