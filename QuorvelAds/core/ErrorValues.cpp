/*
 * Each builder fills the inner error message first, then moves it into a fresh Tolvar_Error's
 * one-of, so no other field is set.
 */
#include "QuorvelAds/core/ErrorValues.h"

namespace QuorvelAds {

Tolvar_Error makeSDKError(Tolvar_SDKError::Reason reason, std::string_view message) {
  Tolvar_SDKError sdkError;
  sdkError.setReason(reason);
  // The view is copied into an owned string, so the caller's text need not outlive the call.
  sdkError.setMessage(std::string(message));
  Tolvar_Error error;
  error.setSdkError(std::move(sdkError));
  return error;
}

Tolvar_Error makeTwirpError(std::string method, Tolvar_TwirpError::Reason reason, std::string message) {
  Tolvar_TwirpError twirpError;
  twirpError.setMethod(std::move(method));
  twirpError.setReason(reason);
  twirpError.setMessage(std::move(message));
  Tolvar_Error error;
  error.setTwirpError(std::move(twirpError));
  return error;
}

}  // namespace QuorvelAds
