// keyWindow: the application's current key window: the first of its windows,
// in order, that reports itself as the key window; nothing when none does.
#pragma once

#include <memory>

#include "QuorvelAds/platform/ui/Application.h"
#include "QuorvelAds/platform/ui/Window.h"

namespace QuorvelAds {

std::shared_ptr<Window> keyWindow(const Application& application = Application::shared());

}  // namespace QuorvelAds
