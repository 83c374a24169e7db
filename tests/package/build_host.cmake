# Run with -P: configure and build the host against the installed package in
# PREFIX (with each installed header compiled alone), run it.
include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

file(REMOVE_RECURSE ${HOST_BUILD})
run(${CMAKE_COMMAND} -S ${HOST_SOURCE} -B ${HOST_BUILD} -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${PREFIX})
run(${CMAKE_COMMAND} --build ${HOST_BUILD})
run(${HOST_BUILD}/host)
if(NOT lastOutput STREQUAL "1.0\nmain run loop: posted,posted from a thread,posted after stop,delayed\nnative unit: made, not ready\nbanner unit: made, not ready, 0x250\ninterstitial unit: made, not ready\nplatform: tap landed, 1 press, opened https://advertiser.example/landing\ninterstitial: didLoad, willShow, impression, didShow, willHide, didHide; page viewable, overlay prepared; close button shown, tapped\n")
  message(FATAL_ERROR "unexpected output: ${lastOutput}")
endif()
