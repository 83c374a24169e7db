# Fails when a thread's first touch of the SDK's shared library could end the
# process for want of memory: when the library imports what the C library
# allocates for on that touch, __tls_get_addr (thread-locals of a module
# loaded by dlopen in the default model, allocated on each thread's first
# touch) or __cxa_thread_atexit (a thread-local's destructor, registered on
# its first touch), each of which aborts when memory has run out; or
# __cxa_atexit, which a static with a destructor registers (the SDK's
# process-wide objects are never destroyed). Its thread-locals, if any, must
# be placed when the library is loaded (the STATIC_TLS flag).
# Usage: cmake -DNM=<nm> -DREADELF=<readelf> -DLIBRARY=<file> -P CheckThreadStorage.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${NM} -D --undefined-only ${LIBRARY}
  OUTPUT_VARIABLE imports ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}: ${errors}")
endif()
string(REGEX MATCHALL "U [^ @\n]+" imported "${imports}")
if(NOT imported)
  message(FATAL_ERROR "no imported symbols read from ${LIBRARY}")
endif()
foreach(symbol __tls_get_addr __cxa_thread_atexit __cxa_thread_atexit_impl __cxa_atexit)
  if("U ${symbol}" IN_LIST imported)
    message(FATAL_ERROR "${LIBRARY} imports ${symbol}")
  endif()
endforeach()

execute_process(COMMAND ${READELF} --wide --program-headers --dynamic ${LIBRARY}
  OUTPUT_VARIABLE dump ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${LIBRARY}: ${errors}")
endif()
if(dump MATCHES "\n +TLS " AND NOT dump MATCHES "STATIC_TLS")
  message(FATAL_ERROR "${LIBRARY} has thread-locals that the C library does not place at load:\n${dump}")
endif()
