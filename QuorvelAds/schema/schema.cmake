# Each schema file of the SDK. Included from the SDK's own CMakeLists.txt:
# the generating commands must live in the directory of the target that
# compiles their output. A new schema file is one more line here.
#
# The list is also the global property QUORVEL_SCHEMA_FILES, which the tests'
# type table and the stock peer read: no directory glob, so a no-change build
# has nothing to re-check.
set(schema_files
  # The ad-server wire schema.
  QuorvelAds/schema/tolvar/wrappers.proto
  QuorvelAds/schema/tolvar/tolvar.proto
  # The shared vocabulary.
  QuorvelAds/schema/tessival/tessival.proto
  # The real-time-bidding schema.
  QuorvelAds/schema/rtb/wire_enums.proto
  QuorvelAds/schema/rtb/no_bid_reason.proto
  QuorvelAds/schema/rtb/processing.proto
  QuorvelAds/schema/rtb/enums.proto
  QuorvelAds/schema/rtb/geo.proto
  QuorvelAds/schema/rtb/audience.proto
  QuorvelAds/schema/rtb/user_data.proto
  QuorvelAds/schema/rtb/pod_data.proto
  QuorvelAds/schema/rtb/skadnetwork.proto
  QuorvelAds/schema/rtb/bid_request.proto
  QuorvelAds/schema/rtb/bid.proto
  QuorvelAds/schema/rtb/tracker.proto
  QuorvelAds/schema/rtb/exchange_blocks.proto
  QuorvelAds/schema/rtb/impression_click.proto
  QuorvelAds/schema/rtb/attribution_event.proto
  QuorvelAds/schema/rtb/install.proto
  QuorvelAds/schema/rtb/app_event.proto
  QuorvelAds/schema/rtb/postback.proto
  QuorvelAds/schema/rtb/beacon_loss.proto
  QuorvelAds/schema/rtb/device_id.proto
  QuorvelAds/schema/rtb/adexp_metric.proto
  QuorvelAds/schema/rtb/click_params.proto
)
quorvel_generate_messages(quorvel_message_objects ${schema_files})
set_property(GLOBAL PROPERTY QUORVEL_SCHEMA_FILES ${schema_files})

# The records an exchange keeps once an auction is over (impressions and
# clicks, installs, app events, postbacks, beacon losses, device ids,
# metrics, click parameters, trackers) are carried whole, but neither the
# SDK's traffic nor an auction encodes or decodes them: their code is
# compiled for size, as the SDK's own is, which takes about 70 KB off the
# library. The ad server's wire schema and the bid's messages (the
# request, the bid and what they hold) keep the speed optimisation
# (QuorvelAds/CMakeLists.txt), and their benchmarks hold them to the peer.
set(rtb_records_kept_after_an_auction tracker impression_click attribution_event install app_event postback
  beacon_loss device_id adexp_metric click_params)
if(NOT QUORVEL_SANITIZE)
  foreach(stem IN LISTS rtb_records_kept_after_an_auction)
    set_source_files_properties(${QUORVEL_GENERATED_DIR}/QuorvelAds/schema/rtb/${stem}.qv.cpp
      PROPERTIES COMPILE_OPTIONS $<$<NOT:$<CONFIG:Debug>>:-Os>)
  endforeach()
endif()
