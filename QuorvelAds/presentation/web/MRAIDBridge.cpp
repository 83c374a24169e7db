/*
 * Reads a page's message body into named parameters and builds from them the values the bridge's
 * commands use. mraidParameters indexes the body's dictionary by recognised parameter name,
 * keeping pointers into the body instead of copies, so a parameter map is only usable while that
 * body lives. The typed readers then look up one name and convert it, giving none when it is
 * missing or of another type. mraidGrant reads the raw dictionary directly, building no map, to
 * spot a reward or impression.
 */
#include "QuorvelAds/presentation/web/MRAIDBridge.h"

#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/platform/QuotedText.h"
#include "QuorvelAds/platform/protobuf/enum_support.h"
#include "QuorvelAds/platform/web/ScriptValue.h"

namespace QuorvelAds {
namespace {

// Null when the message carried no entry under this name; otherwise a pointer into the message
// body.
const DynamicValue* parameter(const MRAIDParameters& parameters, MRAIDParameterName name) {
  const auto found = parameters.find(name);
  return found == parameters.end() ? nullptr : found->second;
}

std::optional<std::int64_t> integerParameter(const MRAIDParameters& parameters, MRAIDParameterName name) {
  const DynamicValue* value = parameter(parameters, name);
  return value ? scriptInteger(*value) : std::nullopt;
}

std::optional<double> numberParameter(const MRAIDParameters& parameters, MRAIDParameterName name) {
  const DynamicValue* value = parameter(parameters, name);
  return value ? scriptNumber(*value) : std::nullopt;
}

}  // namespace

std::optional<MRAIDParameters> mraidParameters(const DynamicValue& body) {
  const DynamicValue::Dictionary* dictionary = body.dictionaryValue();
  if (dictionary == nullptr) return std::nullopt;
  MRAIDParameters parameters;
  for (const auto& [key, value] : *dictionary) {
    // Keys that name no parameter are dropped; the stored value is the address of the dictionary's
    // own entry, not a copy.
    if (const auto name = mraidParameterName(key)) parameters[*name] = &value;
  }
  return parameters;
}

std::optional<bool> boolParameter(const MRAIDParameters& parameters, MRAIDParameterName name) {
  const DynamicValue* value = parameter(parameters, name);
  return value ? value->boolValue() : std::nullopt;
}

const std::string* stringParameter(const MRAIDParameters& parameters, MRAIDParameterName name) {
  const DynamicValue* value = parameter(parameters, name);
  return value ? value->stringValue() : nullptr;
}

const DynamicValue::Dictionary* dictionaryParameter(const MRAIDParameters& parameters, MRAIDParameterName name) {
  const DynamicValue* value = parameter(parameters, name);
  return value ? value->dictionaryValue() : nullptr;
}

std::optional<std::vector<std::string>> stringListParameter(const MRAIDParameters& parameters,
                                                            MRAIDParameterName name) {
  const DynamicValue* value = parameter(parameters, name);
  return value ? scriptStringList(*value) : std::nullopt;
}

std::optional<MRAIDGrant> mraidGrantOfEvent(std::string_view event) {
  if (event == "reward") return MRAIDGrant::reward;
  if (event == "impression") return MRAIDGrant::impression;
  return std::nullopt;
}

std::optional<MRAIDGrant> mraidGrant(const DynamicValue& body) {
  const DynamicValue::Dictionary* dictionary = body.dictionaryValue();
  if (dictionary == nullptr) return std::nullopt;
  // A dictionary's keys are unique, and a parameter's key is its name's
  // exact text: the entry found is the parameter the commands would read.
  const auto text = [dictionary](std::string_view key) -> const std::string* {
    const DynamicValue* value = dictionary->find(key);
    return value ? value->stringValue() : nullptr;
  };
  const std::string* command = text("command");
  // Only the wrapper-event command can carry a grant: a body with command "open" and event
  // "reward" yields none.
  if (command == nullptr || mraidCommand(*command) != MRAIDCommand::quorvelTrackWrapperEvent) return std::nullopt;
  const std::string* event = text("event");
  return event ? mraidGrantOfEvent(*event) : std::nullopt;
}

Tolvar_Error makeWrapperError(const MRAIDParameters& parameters) {
  // A number wider than 32 bits keeps its low 32 bits, as on the wire.
  const auto number = integerParameter(parameters, MRAIDParameterName::reason);
  const Tolvar_SDKError::Reason reason =
      number ? protobuf::enumFromNumber<Tolvar_SDKError::Reason>(*number) : Tolvar_SDKError::Reason::unknownErrorReason;
  const std::string* message = stringParameter(parameters, MRAIDParameterName::message);
  // Without a "message" string the error's message is empty.
  return makeSDKError(reason, message ? quotedText(*message) : std::string_view());
}

Tolvar_SDKMetric makeWrapperMetric(const MRAIDParameters& parameters) {
  Tolvar_SDKMetric metric;
  const auto number = integerParameter(parameters, MRAIDParameterName::metric);
  // A missing or non-integer "metric" gives unknownMetricType.
  metric.setType(number ? protobuf::enumFromNumber<Tolvar_SDKMetricType>(*number)
                        : Tolvar_SDKMetricType::unknownMetricType);
  // An integer under "valueInt64" wins: given valueInt64 3 and valueDouble 2.5, the metric holds
  // 3. With neither, the metric carries no value at all.
  if (const auto integer = integerParameter(parameters, MRAIDParameterName::valueInt64)) {
    metric.setValueInt64(*integer);
  } else if (const auto real = numberParameter(parameters, MRAIDParameterName::valueDouble)) {
    metric.setValueDouble(*real);
  }
  return metric;
}

}  // namespace QuorvelAds
