// The VAST record that the tests of the VAST creative, banner and
// interstitial share: a video with two impression URLs and a tracking URL
// for every event the players send, a call to action with a click-through
// and a click-tracking URL, and a static companion end screen with a
// click-through, two click-tracking URLs and its creativeView; and a
// response made a VAST video ad with it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvelAds/platform/protobuf/enum_support.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"

namespace QuorvelAds::testing {

// The tracking URL of a VAST event: https://tracking.example/vast/<name>.
inline std::string vastTrackingURL(std::string_view name) {
  return "https://tracking.example/vast/" + std::string(name);
}

inline Tolvar_VAST sampleVAST(std::string videoURL) {
  using CreativeEvent = Tolvar_VAST_Creative_TrackingEvent_TypeEnum;
  Tolvar_VAST vast;
  vast.setImpressionUrls({vastTrackingURL("impression-1"), vastTrackingURL("impression-2")});
  Tolvar_VAST_Creative creative;
  creative.setUrl(std::move(videoURL));
  creative.setDurationSeconds(20);
  creative.setClickthroughURL("https://click.example/video");
  creative.setClickTrackingUrls({vastTrackingURL("click")});
  std::vector<Tolvar_VAST_Creative_TrackingEvent> events;
  for (const CreativeEvent type :
       {CreativeEvent::creativeView, CreativeEvent::start, CreativeEvent::firstQuartile, CreativeEvent::midpoint,
        CreativeEvent::thirdQuartile, CreativeEvent::complete, CreativeEvent::pause, CreativeEvent::resume,
        CreativeEvent::replay, CreativeEvent::close}) {
    Tolvar_VAST_Creative_TrackingEvent& event = events.emplace_back();
    event.setType(type);
    event.setUri(vastTrackingURL(protobuf::enumDisplayText(type)));
  }
  creative.setTrackingEvents(events);
  vast.setCreative(creative);
  Tolvar_VAST_Companion companion;
  companion.setHtml("<html><body>end screen</body></html>");
  companion.setType(Tolvar_VAST_Companion_CompanionType::static_p);
  companion.setClickthroughURL("https://advertiser.example/companion");
  companion.setClickTrackingUrls({vastTrackingURL("companion-click-1"), vastTrackingURL("companion-click-2")});
  Tolvar_VAST_Companion_TrackingEvent companionView;
  companionView.setType(Tolvar_VAST_Companion_TrackingEvent_TypeEnum::creativeView);
  companionView.setUri(vastTrackingURL("companion-creativeView"));
  companion.setTrackingEvents({companionView});
  vast.setCompanion(companion);
  return vast;
}

// `response` made a VAST video ad with the shared record for `videoURL`.
inline Tolvar_AdResponse withSampleVAST(Tolvar_AdResponse response, std::string videoURL) {
  response.setPublisherCreativeType(Tolvar_PublisherCreativeType::vastVideo);
  response.setVast(sampleVAST(std::move(videoURL)));
  return response;
}

}  // namespace QuorvelAds::testing
