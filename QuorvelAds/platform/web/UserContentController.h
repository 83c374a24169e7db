// UserContentController (headless): the part of a web view's configuration
// through which its pages post messages to native code. It holds every
// script message handler strongly, by name; a page's message to a name goes
// to the handler registered under it. Because it holds its handlers
// strongly, a handler that owned (through its web view) the controller would
// never be released: such owners register a forwarder that holds them
// weakly. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "QuorvelAds/platform/web/ScriptMessage.h"

namespace QuorvelAds {

class UserContentController;

class ScriptMessageHandler {
 public:
  virtual ~ScriptMessageHandler() = default;
  virtual void didReceiveScriptMessage(UserContentController& controller, const ScriptMessage& message) = 0;
};

class UserContentController {
 public:
  UserContentController() = default;
  UserContentController(const UserContentController&) = delete;
  UserContentController& operator=(const UserContentController&) = delete;

  // Registers `handler` under `name`, replacing any handler of that name.
  void addScriptMessageHandler(std::shared_ptr<ScriptMessageHandler> handler, std::string name);
  void removeScriptMessageHandler(std::string_view name);
  // The handler registered under `name`; none when there is none.
  std::shared_ptr<ScriptMessageHandler> scriptMessageHandler(std::string_view name) const;

  // A page's message: hands it to the handler of its name. Gives whether one
  // took it.
  bool deliver(const ScriptMessage& message);

 private:
  std::map<std::string, std::shared_ptr<ScriptMessageHandler>, std::less<>> handlers_;
};

}  // namespace QuorvelAds
