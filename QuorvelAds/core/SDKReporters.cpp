// The reporters the SDK itself makes: a unit's, with a parameter record built
// at its creation, and the process-wide one.
#include <utility>
#include <vector>

#include "QuorvelAds/core/Logger.h"
#include "QuorvelAds/core/SDKParameters.h"
#include "QuorvelAds/core/SharedReporter.h"

namespace QuorvelAds {

std::shared_ptr<Logger> Logger::create(std::string adUnitID, Duration flushInterval) {
  // Errors of the device snapshot go to the shared reporter, as everywhere
  // outside the shared reporter's own creation.
  Tolvar_SDKParameters sdkParams = buildSDKParameters(reportToSharedReporter);
  return create(std::move(adUnitID), flushInterval, std::move(sdkParams), EventLoop::current(),
                ReportDelivery::shared());
}

Logger& Logger::shared() {
  // Concurrent first users wait here for the one creation. The device
  // snapshot of the reporter's own record may report errors; handing them to
  // Logger::shared() now would re-enter this creation, so they are held and
  // logged once the reporter exists. The timer goes on the main run loop
  // whatever thread comes first: another thread's loop may never run.
  static const std::shared_ptr<Logger>* const logger = [] {
    std::vector<Tolvar_Error> heldErrors;
    Tolvar_SDKParameters sdkParams =
        buildSDKParameters([&heldErrors](Tolvar_Error error) { heldErrors.push_back(std::move(error)); });
    // Never destroyed, like every process-wide object.
    const auto* const owner = new std::shared_ptr<Logger>(
        create("", kFlushInterval, std::move(sdkParams), EventLoop::main(), ReportDelivery::shared()));
    for (const Tolvar_Error& error : heldErrors) (*owner)->logError(error);
    return owner;
  }();
  return **logger;
}

}  // namespace QuorvelAds
