# run(<command>...): runs the command, stops the script with its output when
# it fails, and leaves its standard output in `lastOutput` and its standard
# error in `lastError`. Included by the package tests' scripts.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
  endif()
  set(lastOutput "${out}" PARENT_SCOPE)
  set(lastError "${err}" PARENT_SCOPE)
endfunction()
