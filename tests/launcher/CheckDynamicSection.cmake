# Fails when a program's dynamic section or dynamic symbols name the SDK or the
# engine framework: the launcher must load the engine at run time only, and
# never bring the SDK in itself.
# Usage: cmake -DREADELF=<readelf> -DPROGRAM=<file> -P CheckDynamicSection.cmake
execute_process(COMMAND ${READELF} --wide --dynamic --dyn-syms ${PROGRAM}
  OUTPUT_VARIABLE dump ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${PROGRAM}: ${errors}")
endif()
if(NOT dump MATCHES "\\(NEEDED\\)")
  message(FATAL_ERROR "no dynamic section read from ${PROGRAM}:\n${dump}")
endif()
foreach(name QuorvelAds UnityFramework)
  if(dump MATCHES "${name}")
    message(FATAL_ERROR "${PROGRAM} names ${name} in its dynamic section or symbols:\n${dump}")
  endif()
endforeach()
