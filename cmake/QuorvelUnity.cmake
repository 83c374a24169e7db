# Unity builds: C++ files compiled together, through a generated file that
# includes them. They share the standard library's, the SDK's and (in the
# tests) GoogleTest's headers, and the templates instantiated from them,
# which each file would otherwise parse, instantiate and optimise again.
# So the files compiled together must not define the same name at namespace
# scope (their anonymous namespaces included), and a macro one of them
# defines reaches the files after it; a file that needs a name another one
# has is compiled on its own.
#
# The generated file includes the files by their paths from the project's
# root, so that it reads the same in any checkout and the compiler cache
# finds it again.

# quorvel_unity_source(<out-var> <name> <source>...): writes
# <current binary dir>/<name>.unity.cpp, which includes each source, and
# sets <out-var> to its path. Relative sources are taken from the current
# source directory.
function(quorvel_unity_source out name)
  set(content "// Files compiled together (cmake/QuorvelUnity.cmake).\n")
  foreach(source IN LISTS ARGN)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${path})
    string(APPEND content "#include \"${path}\"\n")
  endforeach()
  set(unity ${CMAKE_CURRENT_BINARY_DIR}/${name}.unity.cpp)
  file(CONFIGURE OUTPUT ${unity} CONTENT "${content}")
  set(${out} ${unity} PARENT_SCOPE)
endfunction()

# quorvel_unity_batches(<target> <size> [ALONE <source>...]): compiles the
# target's C++ files <size> at a time, in the order the target lists them;
# those of ALONE (relative to the current source directory) each on its
# own. Call it once the target has all its sources.
function(quorvel_unity_batches target size)
  cmake_parse_arguments(ARG "" "" "ALONE" ${ARGN})
  set(alone)
  foreach(source IN LISTS ARG_ALONE)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND alone ${path})
  endforeach()
  get_target_property(sources ${target} SOURCES)
  set(kept)
  set(batch)
  set(index 0)
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT path MATCHES "\\.cpp$" OR path IN_LIST alone)
      list(APPEND kept ${source})
      continue()
    endif()
    list(APPEND batch ${path})
    list(LENGTH batch count)
    if(count EQUAL size)
      quorvel_unity_source(unity ${target}_${index} ${batch})
      list(APPEND kept ${unity})
      math(EXPR index "${index} + 1")
      set(batch)
    endif()
  endforeach()
  if(batch)
    quorvel_unity_source(unity ${target}_${index} ${batch})
    list(APPEND kept ${unity})
  endif()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})
endfunction()
