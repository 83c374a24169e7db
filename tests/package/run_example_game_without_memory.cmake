# Run with -P: the integration guide's example game (built in EXAMPLE_BUILD by
# run_example_game.cmake, with its bid payload beside it) where memory runs
# out at start-up: an operator new preloaded into it (PRELOAD) fails the main
# thread's n-th allocation, for each n of the game's start-up, from the
# reading of its payload through its window, the SDK's start and its unit's
# load to its tasks on the main run loop; first with memory that stays short
# (every allocation from the n-th on), then with one failure alone. Every
# run ends by itself with status 0 or 1, never by a signal or terminate:
# the game catches what the guide says the calls throw, and either says that
# memory ran out and ends with status 1, or carries on.
cmake_minimum_required(VERSION 3.25)

# The lines by which the game says that its start-up ran out of memory.
set(startUpFailures
  "memory ran out reading the bid payload"
  "memory ran out as the game started: it ends"
  "interstitial: no memory to load it")

# Runs the game with the failure `variable`=n; sets `output` (its standard
# output and error), `startUpFailed` (whether it said that memory ran out at
# start-up) and `said` (which of those lines it said) in the caller's scope.
function(run_game variable n)
  set(said "")
  # Set for the game alone: this script's process has loaded already.
  set(ENV{LD_PRELOAD} ${PRELOAD})
  set(ENV{${variable}} ${n})
  execute_process(COMMAND ${EXAMPLE_BUILD}/example-game ${EXAMPLE_BUILD}/bid-payload
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  unset(ENV{LD_PRELOAD})
  unset(ENV{${variable}})
  set(output "${out}${err}")
  if(NOT status MATCHES "^[01]$" OR output MATCHES "terminate called")
    message(FATAL_ERROR "with ${variable}=${n} the game did not end by itself (${status}):\n${output}")
  endif()
  set(failed FALSE)
  foreach(line IN LISTS startUpFailures)
    string(FIND "${output}" "${line}" at)
    if(NOT at EQUAL -1)
      set(failed TRUE)
      list(APPEND said "${line}")
    endif()
  endforeach()
  if(failed AND NOT status EQUAL 1)
    message(FATAL_ERROR "with ${variable}=${n} the game ran out of memory at start-up, and ended with ${status}:\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
  set(startUpFailed ${failed} PARENT_SCOPE)
  set(said "${said}" PARENT_SCOPE)
endfunction()

# Memory that stays short: the n-th allocation and every later one fail,
# until the start-up goes through whole.
set(mostRuns 2000)
set(startUpAllocations -1)
set(saidAll "")
foreach(n RANGE ${mostRuns})
  run_game(QUORVEL_FAIL_ALLOCATIONS_FROM ${n})
  list(APPEND saidAll ${said})
  if(NOT startUpFailed)
    set(startUpAllocations ${n})
    break()
  endif()
endforeach()
if(startUpAllocations EQUAL -1)
  message(FATAL_ERROR "the game's start-up took more than ${mostRuns} allocations")
endif()
foreach(line IN LISTS startUpFailures)
  if(NOT line IN_LIST saidAll)
    message(FATAL_ERROR "no run said \"${line}\": the sweep missed a place that catches")
  endif()
endforeach()

# One failure alone, at each allocation of the start-up: the game catches it
# and ends, or carries on and shows its ad.
set(carriedOn 0)
math(EXPR last "${startUpAllocations} - 1")
foreach(n RANGE ${last})
  run_game(QUORVEL_FAIL_ONE_ALLOCATION ${n})
  if(output MATCHES "interstitial: hidden")
    math(EXPR carriedOn "${carriedOn} + 1")
  endif()
endforeach()
if(carriedOn EQUAL 0)
  message(FATAL_ERROR "no run carried on to show the ad after a failure of its start-up")
endif()
message(STATUS "${startUpAllocations} allocations of the start-up, each failed; ${carriedOn} single failures carried on")
