# Run with -P: the integration guide's example game (EXAMPLE_SOURCE) builds
# against the installed package (the SDK's VERSION) in PREFIX like any host,
# and runs with the bid payload that PAYLOAD_TOOL writes: it loads the
# rewarded unified interstitial, shows it, and plays its page, which has
# loaded, is seen, grants the reward and asks to close. Its
# SDK log shows that the SDK found its own Info.plist beside the installed
# library (LIBDIR), still holding the placeholder ad-server address, named
# once, and the game's Info.plist beside the game (no complaint about the
# SKAdNetwork identifier).
include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

file(REMOVE_RECURSE ${EXAMPLE_BUILD})
run(${CMAKE_COMMAND} -S ${EXAMPLE_SOURCE} -B ${EXAMPLE_BUILD} -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${PREFIX})
run(${CMAKE_COMMAND} --build ${EXAMPLE_BUILD})
run(${PAYLOAD_TOOL} ${EXAMPLE_BUILD}/bid-payload)
run(${EXAMPLE_BUILD}/example-game ${EXAMPLE_BUILD}/bid-payload)

string(REGEX REPLACE "token of [0-9]+ characters" "token of N characters" output "${lastOutput}")
set(expected "QuorvelAds ${VERSION}; a bidding token of N characters\n")
string(APPEND expected [[
interstitial: loaded, shown
interstitial: will show
interstitial: did show
the page has loaded
the page was seen
interstitial: seen
the page grants the reward
interstitial: the user earned the reward
the page asks to close
interstitial: will hide
interstitial: hidden
]])
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "unexpected output:\n${lastOutput}\nexpected:\n${expected}\nlog:\n${lastError}")
endif()

set(placeholder "TOLVAR_ADDRESS in the SDK's Info.plist (${PREFIX}/${LIBDIR}/Info.plist) is the placeholder https://tolvar.quorvel.invalid")
string(FIND "${lastError}" "${placeholder}" first)
string(FIND "${lastError}" "${placeholder}" last REVERSE)
if(first EQUAL -1 OR NOT first EQUAL last)
  message(FATAL_ERROR "the placeholder address is not named once in the log:\n${lastError}")
endif()
string(FIND "${lastError}" "Quorvel SKAN ID not found in plist" missingIdentifier)
if(NOT missingIdentifier EQUAL -1)
  message(FATAL_ERROR "the game's Info.plist was not read:\n${lastError}")
endif()
