/*
 * Keeps script message handlers in a map keyed by name and routes each page message to the handler
 * registered under its name. The controller holds every handler strongly until it is replaced or
 * removed.
 */
#include "QuorvelAds/platform/web/UserContentController.h"

#include <utility>

namespace QuorvelAds {

void UserContentController::addScriptMessageHandler(std::shared_ptr<ScriptMessageHandler> handler, std::string name) {
  // Assigning through operator[] replaces an existing entry for the name, which drops the
  // controller's reference to the old handler.
  handlers_[std::move(name)] = std::move(handler);
}

void UserContentController::removeScriptMessageHandler(std::string_view name) {
  // Removing a name that has no handler does nothing.
  if (const auto found = handlers_.find(name); found != handlers_.end()) handlers_.erase(found);
}

std::shared_ptr<ScriptMessageHandler> UserContentController::scriptMessageHandler(std::string_view name) const {
  // The std::less<> comparator lets the map be searched with a string_view without building a
  // std::string.
  const auto found = handlers_.find(name);
  return found == handlers_.end() ? nullptr : found->second;
}

bool UserContentController::deliver(const ScriptMessage& message) {
  // The handler may remove itself while it runs: hold it for the call.
  const std::shared_ptr<ScriptMessageHandler> handler = scriptMessageHandler(message.name);
  if (!handler) return false;
  handler->didReceiveScriptMessage(*this, message);
  return true;
}

}  // namespace QuorvelAds
