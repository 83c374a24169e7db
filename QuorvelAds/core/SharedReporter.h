// Hands an error to the process-wide reporter (Logger::shared()): where the
// device snapshot's errors go when the parameter record is built for an ad
// request or a bidding token.
#pragma once

#include "QuorvelAds/schema/tolvar/tolvar.qv.h"

namespace QuorvelAds {

void reportToSharedReporter(const Tolvar_Error& error);

}  // namespace QuorvelAds
