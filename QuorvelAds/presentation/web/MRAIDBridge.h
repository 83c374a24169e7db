// The message format of the bridge between an HTML creative and the SDK, as
// HTMLView reads it: the page posts a message to the script message handler
// named "qvMRAIDBridge"; its body is an object whose keys are parameter names
// (MRAIDVocabulary.h). The SDK's calls back into the page are in
// MRAIDPageCalls.h.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvelAds/platform/DynamicValue.h"
#include "QuorvelAds/presentation/web/MRAIDVocabulary.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"

namespace QuorvelAds {

inline constexpr std::string_view kMRAIDBridgeHandlerName = "qvMRAIDBridge";

// A message's parameters by name; each command checks the type of the values
// it reads (platform/web/ScriptValue.h). The values stay in the message's
// body, which outlives its parameters: reading a message copies none of it.
using MRAIDParameters = std::map<MRAIDParameterName, const DynamicValue*>;

// The parameters of a message body: the entries whose keys are parameter
// names. None when the body is not a dictionary.
std::optional<MRAIDParameters> mraidParameters(const DynamicValue& body);

// A parameter read as the type a command expects (platform/web/ScriptValue.h):
// none (or null) when it is missing or of another type.
std::optional<bool> boolParameter(const MRAIDParameters& parameters, MRAIDParameterName name);
const std::string* stringParameter(const MRAIDParameters& parameters, MRAIDParameterName name);
const DynamicValue::Dictionary* dictionaryParameter(const MRAIDParameters& parameters, MRAIDParameterName name);
std::optional<std::vector<std::string>> stringListParameter(const MRAIDParameters& parameters, MRAIDParameterName name);

// What a page grants the user through its wrapper events: the reward
// ("reward") and an impression ("impression"). They read no parameters.
enum class MRAIDGrant { reward, impression };

// The grant of the wrapper event `event`; none for any other event.
std::optional<MRAIDGrant> mraidGrantOfEvent(std::string_view event);

// The grant a message body carries, read in place without memory: a
// dictionary whose "command" is the string "quorvelTrackWrapperEvent" and
// whose "event" is a grant's. None for any other body. It reads the body as
// mraidParameters and the commands do, so that a grant is known before
// anything of the message's handling takes memory.
std::optional<MRAIDGrant> mraidGrant(const DynamicValue& body);

// The SDK error a page reports with the wrapper events "adFailed" and
// "error": the reason of the wire number under "reason" (an integer; one the
// enumeration lacks is kept as an unrecognised reason) or unknownErrorReason,
// and the "message" string (quoted, platform/QuotedText.h) or an empty
// message.
Tolvar_Error makeWrapperError(const MRAIDParameters& parameters);

// The metric of the wrapper event "metric": the type of the wire number under
// "metric" (an integer) or unknownMetricType; the value of "valueInt64" when
// it is an integer, else of "valueDouble" when it is a number, else none.
Tolvar_SDKMetric makeWrapperMetric(const MRAIDParameters& parameters);

}  // namespace QuorvelAds
