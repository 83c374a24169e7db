// Asset (headless): the media at a URL, as a player item plays it. Nothing is
// fetched or decoded: the item's test-facing side (PlayerItem.h) says what
// loading it gave. Immutable; usable on any thread.
#pragma once

#include <memory>
#include <utility>

#include "QuorvelAds/platform/URL.h"

namespace QuorvelAds {

class Asset {
 public:
  static std::shared_ptr<Asset> withURL(URL url) { return std::make_shared<Asset>(std::move(url)); }

  explicit Asset(URL url) : url_(std::move(url)) {}

  const URL& url() const { return url_; }

 private:
  const URL url_;
};

}  // namespace QuorvelAds
