// NonLeakingWKScriptMessageHandler: registered with a web view's content
// controller in place of an object that owns the web view. The content
// controller holds its handlers strongly; this forwarder holds the real
// handler weakly, so the owner (view, web view, configuration, content
// controller) forms no cycle and is released as usual. Once the handler is
// gone, messages are dropped. Main thread only.
#pragma once

#include <memory>

#include "QuorvelAds/platform/web/UserContentController.h"

namespace QuorvelAds {

class NonLeakingWKScriptMessageHandler final : public ScriptMessageHandler {
 public:
  explicit NonLeakingWKScriptMessageHandler(std::weak_ptr<ScriptMessageHandler> delegate)
      : delegate_(std::move(delegate)) {}

  void didReceiveScriptMessage(UserContentController& controller, const ScriptMessage& message) override {
    if (const std::shared_ptr<ScriptMessageHandler> delegate = delegate_.lock()) {
      delegate->didReceiveScriptMessage(controller, message);
    }
  }

 private:
  const std::weak_ptr<ScriptMessageHandler> delegate_;
};

}  // namespace QuorvelAds
