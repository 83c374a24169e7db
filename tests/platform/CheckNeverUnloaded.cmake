# Fails when the SDK's shared library could be unloaded by a dlclose: its
# threads run its code for as long as the process lives, and its
# finalisation, which names the tracking requests still kept as the app
# quits, must run only at the process's end (the NODELETE flag, which
# -z nodelete sets).
# Usage: cmake -DREADELF=<readelf> -DLIBRARY=<file> -P CheckNeverUnloaded.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${READELF} --wide --dynamic ${LIBRARY}
  OUTPUT_VARIABLE dump ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${LIBRARY}: ${errors}")
endif()
if(NOT dump MATCHES "FLAGS_1[^\n]*NODELETE")
  message(FATAL_ERROR "${LIBRARY} may be unloaded by a dlclose (no NODELETE flag):\n${dump}")
endif()
