/*
 * Forwards a Tolvar_Error to Logger::shared(), the process-wide error reporter.
 */
#include "QuorvelAds/core/SharedReporter.h"

#include "QuorvelAds/core/Logger.h"

namespace QuorvelAds {

void reportToSharedReporter(const Tolvar_Error& error) { Logger::shared().logError(error); }

}  // namespace QuorvelAds
