# Run with -P: fails when the SDK's headers under INCLUDE_DIR include one
# another in a circle (with include guards such a circle compiles, but which
# header's declarations come first then depends on which one a host includes
# first).
cmake_minimum_required(VERSION 3.25)

file(GLOB_RECURSE headers RELATIVE ${INCLUDE_DIR} ${INCLUDE_DIR}/QuorvelAds/*.h)
if(NOT headers)
  message(FATAL_ERROR "no installed headers under ${INCLUDE_DIR}")
endif()
foreach(header IN LISTS headers)
  file(STRINGS ${INCLUDE_DIR}/${header} lines REGEX "^#include [\"<]QuorvelAds/")
  set(included)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^#include [\"<]([^\">]+)[\">].*" "\\1" name "${line}")
    list(APPEND included ${name})
  endforeach()
  set(includes_${header} ${included})
endforeach()

# Depth-first walk; `path` is the chain of headers from the walk's start.
set(finished)
function(visit header path)
  if(header IN_LIST path)
    list(APPEND path ${header})
    list(JOIN path " -> " circle)
    message(FATAL_ERROR "installed headers include one another in a circle: ${circle}")
  endif()
  if(header IN_LIST finished)
    return()
  endif()
  set(chain ${path} ${header})
  foreach(next IN LISTS includes_${header})
    visit(${next} "${chain}")
  endforeach()
  list(APPEND finished ${header})
  set(finished ${finished} PARENT_SCOPE)
endfunction()

foreach(header IN LISTS headers)
  visit(${header} "")
endforeach()
list(LENGTH headers count)
message(STATUS "${count} installed headers, no circle")
