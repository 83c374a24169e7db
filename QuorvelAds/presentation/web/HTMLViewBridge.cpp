// The bridge half of HTMLView: the page's messages in, the calls into the page out.
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "QuorvelAds/core/TrackingURLs.h"
#include "QuorvelAds/platform/ASCIICase.h"
#include "QuorvelAds/platform/FeatureLevel.h"
#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/OutOfMemory.h"
#include "QuorvelAds/platform/web/ScriptValue.h"
#include "QuorvelAds/presentation/web/HTMLView.h"
#include "QuorvelAds/presentation/web/MRAIDPageCalls.h"

namespace QuorvelAds {
namespace {

// Whether `text` begins with "http:" or "https:", in any case: parsed, it
// would be a URL of one of those schemes, or none at all.
bool startsWithWebScheme(std::string_view text) {
  const auto startsWith = [text](std::string_view scheme) {
    return text.size() > scheme.size() && text[scheme.size()] == ':' &&
           equalIgnoringASCIICase(text.substr(0, scheme.size()), scheme);
  };
  return startsWith("http") || startsWith("https");
}

}  // namespace

void HTMLView::didReceiveScriptMessage(UserContentController&, const ScriptMessage& message) {
  QUORVEL_ASSERT_MAIN_THREAD();
  // The view registers one handler only: the message's name is not examined.
  // A message that memory does not suffice for (it may hold a click or a
  // close) is named, not lost in silence. A grant is known first, without
  // memory, so that where it is lost it is named as what it granted.
  const std::optional<MRAIDGrant> grant = mraidGrant(message.body);
  dropIfMemoryRunsOut(grant == MRAIDGrant::reward       ? "A page's reward"
                      : grant == MRAIDGrant::impression ? "A page's impression"
                                                        : "A page's message",
                      [&] { handleScriptMessage(message.body, grant); });
}

void HTMLView::handleScriptMessage(const DynamicValue& body, std::optional<MRAIDGrant> grant) {
  // Measured where it lies: a message too large to take is refused before
  // any of it is copied. Otherwise the parameters borrow from the body, and
  // only what a command keeps (a URL, the overlay's trackers) is copied.
  if (!scriptValueFits(body, kScriptMessageByteLimit)) {
    reportError(Tolvar_SDKError::Reason::mraidJsCallEmpty,
                "Message body larger than " + std::to_string(kScriptMessageByteLimit) + " bytes");
    return;
  }
  // A grant reads no parameters: it goes to the owner without any.
  if (grant) {
    give(*grant);
    return;
  }
  const std::optional<MRAIDParameters> parameters = mraidParameters(body);
  if (!parameters) {
    reportError(Tolvar_SDKError::Reason::mraidJsCallEmpty, "");
    return;
  }
  const std::string* command = stringParameter(*parameters, MRAIDParameterName::command);
  dispatch(mraidCommand(command ? std::string_view(*command) : "<unknown command>"), *parameters);
}

void HTMLView::dispatch(std::optional<MRAIDCommand> command, const MRAIDParameters& parameters) {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (!command) {
    const std::string* text = stringParameter(parameters, MRAIDParameterName::command);
    reportError(Tolvar_SDKError::Reason::mraidCommandNotRecognized, text ? std::string_view(*text) : "<empty command>");
    return;
  }
  // App Store overlays exist from system 14 on; before, their commands are ignored.
  const bool overlaysAvailable = FeatureLevel::isAtLeast(14);
  switch (*command) {
    case MRAIDCommand::open:
      if (const auto url = urlParameter(parameters, Tolvar_SDKError::Reason::mraidOpenInvalidURL)) open(*url, true);
      break;
    case MRAIDCommand::close:
      if (const auto owner = delegate()) owner->close();
      break;
    case MRAIDCommand::setOrientationProperties: {
      const auto allow = boolParameter(parameters, MRAIDParameterName::allowOrientationChange);
      const std::string* text = stringParameter(parameters, MRAIDParameterName::forceOrientation);
      const auto orientation = text ? forceOrientation(*text) : std::nullopt;
      if (!allow || !orientation) break;
      if (const auto owner = delegate()) owner->setOrientationProperties(*allow, *orientation);
      break;
    }
    case MRAIDCommand::quorvelTrackOpen:
      if (const auto url = trackingURLParameter(parameters)) {
        if (const auto owner = delegate()) owner->fireTrackingURL(*url);
      }
      break;
    case MRAIDCommand::prepareStoreOverlayView: {
      if (!overlaysAvailable) break;
      const auto dismissible = boolParameter(parameters, MRAIDParameterName::dismissible);
      const std::string* position = stringParameter(parameters, MRAIDParameterName::position);
      const DynamicValue::Dictionary* skParams = dictionaryParameter(parameters, MRAIDParameterName::skParams);
      auto eventTrackers = stringListParameter(parameters, MRAIDParameterName::eventTrackers);
      if (!dismissible || !position || !skParams || !eventTrackers) break;
      const auto overlayPosition = mraidOverlayPosition(*position);
      if (!overlayPosition) {
        reportError(Tolvar_SDKError::Reason::skOverlayInvalidPosition, *position);
        break;
      }
      if (const auto owner = delegate()) {
        owner->prepareStoreOverlay(*dismissible, *overlayPosition, overlayEventTrackers(std::move(*eventTrackers)),
                                   *skParams);
      }
      break;
    }
    case MRAIDCommand::presentStoreOverlayView:
      if (!overlaysAvailable) break;
      if (const auto owner = delegate()) owner->presentStoreOverlay();
      break;
    case MRAIDCommand::dismissStoreOverlayView:
      if (!overlaysAvailable) break;
      if (const auto owner = delegate()) owner->dismissStoreOverlay();
      break;
    case MRAIDCommand::quorvelTrackWrapperEvent: {
      const std::string* event = stringParameter(parameters, MRAIDParameterName::event);
      wrapperEvent(event ? std::string_view(*event) : "<empty event>", parameters);
      break;
    }
  }
}

void HTMLView::wrapperEvent(std::string_view event, const MRAIDParameters& parameters) {
  QUORVEL_ASSERT_MAIN_THREAD();
  const std::shared_ptr<HTMLViewDelegate> owner = delegate();
  if (event == "adFailed") {
    if (owner) owner->adFailed(makeWrapperError(parameters));
  } else if (event == "error") {
    if (owner) owner->logError(makeWrapperError(parameters));
  } else if (const std::optional<MRAIDGrant> grant = mraidGrantOfEvent(event)) {
    give(*grant);
  } else if (event == "loaded") {
    if (owner) owner->loaded();
  } else if (event == "metric") {
    const Tolvar_SDKMetric metric = makeWrapperMetric(parameters);
    // A script's numbers include NaN and the infinities, which measure
    // nothing and which JSON has no form for: refused, not sent on to the
    // ad server.
    if (metric.value().currentCase() == Tolvar_SDKMetric::OneOf_Value::Case::valueDouble &&
        !std::isfinite(metric.valueDouble())) {
      reportError(Tolvar_SDKError::Reason::mraidJsonException,
                  "valueDouble " + DynamicValue(metric.valueDouble()).debugDescription());
    } else if (owner) {
      owner->logMetric(metric);
    }
  } else if (event == "requestTracker") {
    const auto url = trackingURLParameter(parameters);
    if (url && owner) owner->fireTrackingURL(*url);
  } else {
    reportError(Tolvar_SDKError::Reason::mraidTrackWrapperEventNotRecognized, event);
  }
}

void HTMLView::give(MRAIDGrant grant) {
  const std::shared_ptr<HTMLViewDelegate> owner = delegate();
  if (!owner) return;
  switch (grant) {
    case MRAIDGrant::reward: owner->reward(); break;
    case MRAIDGrant::impression: owner->impression(); break;
  }
}

std::optional<URL> HTMLView::urlParameter(const MRAIDParameters& parameters, Tolvar_SDKError::Reason reason) {
  const std::string* text = stringParameter(parameters, MRAIDParameterName::url);
  if (!text) {
    reportError(reason, "<empty URL>");
    return std::nullopt;
  }
  std::optional<URL> url = scriptURL(*text);
  if (!url) reportError(reason, *text);
  return url;
}

std::optional<URL> HTMLView::trackingURLParameter(const MRAIDParameters& parameters) {
  std::optional<URL> url = urlParameter(parameters, Tolvar_SDKError::Reason::mraidTrackOpenInvalidURL);
  if (url && !url->isHTTPOrHTTPS()) {
    reportError(Tolvar_SDKError::Reason::mraidTrackOpenInvalidURL, url->absoluteString());
    return std::nullopt;
  }
  return url;
}

std::vector<std::string> HTMLView::overlayEventTrackers(std::vector<std::string> trackers) {
  constexpr auto reason = Tolvar_SDKError::Reason::skOverlayInvalidEventTrackingURL;
  trackers.resize(takeTrackingURLs(trackers.size(), reason, [this](const Tolvar_Error& error) {
    if (const auto owner = delegate()) owner->logError(error);
  }));
  std::erase_if(trackers, [this](const std::string& text) {
    if (text.size() <= kPageURLByteLimit) {
      // An http or https URL stays, without a parse that would copy it; a
      // text that is no URL at all stays too: it is reported when the
      // trackers fire.
      if (startsWithWebScheme(text) || !URL::parse(text)) return false;
    }
    reportError(reason, text);
    return true;
  });
  return trackers;
}

void HTMLView::callJS(std::string_view call) {
  QUORVEL_ASSERT_MAIN_THREAD();
  std::string script(kMRAIDAdapterCallPrefix);
  script += call;
  webView_->evaluateJavaScript(std::move(script));
}

void HTMLView::sendSupportedFeatures() {
  QUORVEL_ASSERT_MAIN_THREAD();
  callJS(supportedFeaturesCall());
}

void HTMLView::setViewable(bool viewable) { callJS(viewable ? kViewableCall : kNotViewableCall); }

void HTMLView::notifyStoreOverlayPrepared() { callJS(kStoreOverlayPreparedCall); }
void HTMLView::notifyStoreOverlayWillPresent() { callJS(kStoreOverlayWillPresentCall); }
void HTMLView::notifyStoreOverlayVisible() { callJS(kStoreOverlayVisibleCall); }
void HTMLView::notifyStoreOverlayDismissed() { callJS(kStoreOverlayDismissedCall); }
void HTMLView::notifyStoreOverlayFailed() { callJS(kStoreOverlayFailedCall); }

}  // namespace QuorvelAds
