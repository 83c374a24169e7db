/*
 * Turns each call the fake server received into text. Each call gets a summary line with the
 * request before a colon and the answer after it, plus a line for each reported error and metric.
 * Then comes either the whole call or what changed since it was last printed. printCall and
 * printHit take the same mutex and write their text in one stream operation. The remembered
 * headers and parameters are only read and updated inside printCall, under that lock. API keys in
 * headers and parameters are replaced with a marker before anything is printed or compared.
 */
#include "tools/fake-adserver/CallTranscript.h"

#include <charconv>
#include <span>
#include <string_view>
#include <vector>

#include "QuorvelAds/core/TransportScramble.h"
#include "QuorvelAds/platform/protobuf/enum_support.h"

namespace QuorvelAds::fake {
namespace {

constexpr std::string_view kRedacted = "<redacted>";

// Example: 1 gives "1 byte", while 0 and 3 give "0 bytes" and "3 bytes"; countText applies the
// same rule to any noun.
std::string bytesText(std::size_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

std::string countText(std::size_t count, std::string_view noun) {
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

// "a, b" of `items`, or `none` when there are none.
std::string listText(std::span<const std::string> items, std::string_view none) {
  if (items.empty()) return std::string(none);
  std::string text;
  // Example: {"a", "b"} gives "a, b".
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

std::string unitText(const std::string& adUnitID) { return adUnitID.empty() ? "(no ad unit)" : adUnitID; }

// `text` in double quotes, with quotes, backslashes and line breaks escaped
// so that it stays on its line.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// The proto name of an enumeration value, or its number when undeclared.
template <class E>
std::string nameOf(E value) {
  // An undeclared number has no proto name, so mediator number 7 prints as "7".
  const std::string_view name = protobuf::enumProtoName(value);
  return name.empty() ? std::to_string(protobuf::enumNumber(value)) : std::string(name);
}

// Every line of `text` after `prefix`.
std::string indented(std::string_view text, std::string_view prefix) {
  // Example: "a\nb" with prefix "  " gives "  a\n  b\n". A last line without a break still gets
  // one, a trailing break adds no empty line, and empty text gives empty output.
  std::string out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    out += std::string(prefix) + std::string(line) + "\n";
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return out;
}

std::string adText(const Tolvar_AdResponse& ad) { return ad.id().empty() ? "" : ", ad " + ad.id(); }

std::string metricValueText(const Tolvar_SDKMetric& metric) {
  using Case = Tolvar_SDKMetric::OneOf_Value::Case;
  switch (metric.value().currentCase()) {
    case Case::valueInt64: return std::to_string(metric.valueInt64());
    case Case::valueDouble: {
      char buffer[64];
      // std::to_chars without a format gives the shortest text that reads back as the same double,
      // so 1.5 prints as "1.5".
      const auto result = std::to_chars(buffer, buffer + sizeof buffer, metric.valueDouble());
      return std::string(buffer, result.ptr);
    }
    case Case::none: break;
  }
  return "(no value)";
}

std::string errorText(const Tolvar_Error& error) {
  using Case = Tolvar_Error::OneOf_Error::Case;
  switch (error.error().currentCase()) {
    case Case::sdkError: return "error " + nameOf(error.sdkError().reason()) + " " + quoted(error.sdkError().message());
    case Case::twirpError:
      return "error " + nameOf(error.twirpError().reason()) + " of " + error.twirpError().method() + " " +
             quoted(error.twirpError().message());
    case Case::none: break;
  }
  return "error (empty)";
}

// The request side of a call's line, before the colon.
std::string requestText(const ReceivedCall& call) {
  // Known request types get a summary of their contents, and any other call shows its method, or
  // its path when the method is empty. Example: a batch for unit u with one 320 by 50 slot shows
  // the method, then "u, slot 320 x 50", then the body size.
  std::string text = "POST ";
  if (const auto* batch = call.as<Tolvar_AdUnitBatch>()) {
    std::vector<std::string> slots;
    for (const Tolvar_AdSlotSize& slot : batch->adSlotSizes()) {
      slots.push_back(std::to_string(slot.width()) + " x " + std::to_string(slot.height()));
    }
    text += call.method + " " + listText(batch->adUnitExternalIds(), "(no ad unit)") + ", slot " +
            listText(slots, "(none)");
  } else if (const auto* errors = call.as<Tolvar_ReportErrorRequest>()) {
    text += call.method + " " + unitText(errors->adUnitExternalID()) + adText(errors->adResponse()) + ", " +
            countText(errors->errors().size(), "error");
  } else if (const auto* metrics = call.as<Tolvar_MetricBatch>()) {
    text += call.method + " " + unitText(metrics->adUnitExternalID()) + adText(metrics->adResponse()) + ", " +
            countText(metrics->metrics().size(), "metric");
  } else {
    text += call.method.empty() ? call.path : call.method;
  }
  return text + ", " + bytesText(call.body.size());
}

// The answer side of a call's line, after the colon.
std::string answerText(const ReceivedCall& call) {
  std::string text = std::to_string(call.answeredStatus);
  // A failed answer shows its status and its body text as is, without any attempt to decode it.
  if (call.answeredStatus != 200) {
    if (!call.answeredBody.empty()) text += ", " + call.answeredBody;
    return text;
  }
  if (call.as<Tolvar_AdUnitBatch>() != nullptr) {
    // The body of an ad answer is passed through transportScramble before decoding, and a body
    // that then fails to decode is reported as such instead of shown.
    const std::optional<Tolvar_AdResponseBatch> answer =
        Tolvar_AdResponseBatch::fromBytes(transportScramble(call.answeredBody));
    if (!answer) {
      text += ", an answer that does not decode";
    } else {
      std::vector<std::string> ids;
      for (const Tolvar_AdResponse& ad : answer->adResponses()) ids.push_back(ad.id());
      // One ad gives "ad a", several give "ads a, b", and none gives "no ad".
      text += ids.size() > 1 ? ", ads " + listText(ids, "") : ", " + (ids.empty() ? "no ad" : "ad " + ids[0]);
    }
  }
  if (!call.answeredBody.empty()) text += ", " + bytesText(call.answeredBody.size());
  return text;
}

std::string headerLine(const std::string& name, const std::string& value) {
  // Only a non-empty API key is replaced, so an empty header still shows as empty.
  return name + ": " + (name == "QV-API-Key" && !value.empty() ? std::string(kRedacted) : value) + "\n";
}

template <class M>
std::string textWithoutKey(M message) {
  // The message is a copy, so redaction leaves the call untouched. A non-empty key means the
  // parameters exist, so the mutable accessor adds no empty record.
  if (!message.sdkParameters().apiKey().empty()) message.mutableSdkParameters().setApiKey(std::string(kRedacted));
  return message.textFormatString();
}

template <class M>
const Tolvar_SDKParameters* parametersOf(const ReceivedCall& call) {
  const M* message = call.as<M>();
  // Null both when the call holds another type and when the message has no parameters.
  return message != nullptr && message->hasSdkParameters() ? &message->sdkParameters() : nullptr;
}

}  // namespace

void CallTranscript::printCall(const ReceivedCall& call) {
  const std::lock_guard lock(mutex_);
  // One write, so that nothing else comes between the call's lines.
  out_ << requestText(call) + ": " + answerText(call) + "\n" + detailsOf(call) << std::flush;
}

void CallTranscript::printHit(const std::string& path, std::size_t answeredBytes) {
  const std::lock_guard lock(mutex_);
  // The byte count is left out when nothing was answered.
  out_ << "GET " + path + ": 200" + (answeredBytes > 0 ? ", " + bytesText(answeredBytes) : "") + "\n" << std::flush;
}

std::string CallTranscript::detailsOf(const ReceivedCall& call) {
  std::string details;
  if (const auto* errors = call.as<Tolvar_ReportErrorRequest>()) {
    for (const Tolvar_Error& error : errors->errors()) details += "  " + errorText(error) + "\n";
  }
  if (const auto* metrics = call.as<Tolvar_MetricBatch>()) {
    for (const Tolvar_SDKMetric& metric : metrics->metrics()) {
      details += "  metric " + nameOf(metric.type()) + " " + metricValueText(metric) + "\n";
    }
  }
  // Error and metric lines come for every call; verbose output then adds the whole call, and
  // otherwise only what changed is added.
  return details + (verbose_ ? wholeCall(call) : changedHeadersAndParameters(call));
}

std::string CallTranscript::wholeCall(const ReceivedCall& call) {
  std::string headers;
  // Every header, Host and Content-Length included, goes into the verbose listing.
  for (const auto& [name, value] : call.headers) headers += headerLine(name, value);
  std::string whole = "  header fields:\n" + indented(headers, "    ");
  std::string request;
  if (const auto* batch = call.as<Tolvar_AdUnitBatch>()) request = textWithoutKey(*batch);
  if (const auto* errors = call.as<Tolvar_ReportErrorRequest>()) request = textWithoutKey(*errors);
  if (const auto* metrics = call.as<Tolvar_MetricBatch>()) request = textWithoutKey(*metrics);
  // Calls of other types print their headers only.
  if (!request.empty()) whole += "  request:\n" + indented(request, "    ");
  return whole;
}

std::string CallTranscript::changedHeadersAndParameters(const ReceivedCall& call) {
  std::string changed;
  std::string headers;
  for (const auto& [name, value] : call.headers) {
    // Host and Content-Length are left out, so they neither print nor count as a change.
    if (name != "Host" && name != "Content-Length") headers += headerLine(name, value);
  }
  // The comparison is with the last printed set only, so a header that changes and changes back
  // prints both times.
  if (headers != printedHeaders_) {
    changed += "  header fields, the same on later calls unless printed again:\n" + indented(headers, "    ");
    printedHeaders_ = headers;
  }

  const Tolvar_SDKParameters* parameters = parametersOf<Tolvar_AdUnitBatch>(call);
  if (parameters == nullptr) parameters = parametersOf<Tolvar_ReportErrorRequest>(call);
  if (parameters == nullptr) parameters = parametersOf<Tolvar_MetricBatch>(call);
  if (parameters == nullptr) return changed;
  // shown is what gets printed. compared also zeroes the free storage, so a change in free storage
  // alone prints nothing. Zeroing only when a device is present keeps an absent device from being
  // created in the comparison text.
  Tolvar_SDKParameters shown = *parameters;
  if (!shown.apiKey().empty()) shown.setApiKey(std::string(kRedacted));
  Tolvar_SDKParameters compared = shown;
  if (compared.hasDevice()) compared.mutableDevice().setStorageBytesAvailable(0);
  const std::string key = compared.textFormatString();
  if (key != printedParameters_) {
    changed += "  sdk_parameters, the same on later calls unless printed again (free storage aside):\n" +
               indented(shown.textFormatString(), "    ");
    // The text remembered is the compared one, with storage zeroed, not the printed one.
    printedParameters_ = key;
  }
  return changed;
}

}  // namespace QuorvelAds::fake
