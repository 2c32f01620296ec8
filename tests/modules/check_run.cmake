# Runs the demo headless without sound from START and reads its event log:
# every wait for a sync mark must begin before its mark comes (a wait with no
# mark inside it returned at once, on a mark that came early), and no mark may
# come while no part runs (it would be pending when the next part starts).
# A key at 180 s, after the effect parts of any run, ends the demo in the
# credits or at the greetings' last wait; the time limit (exit code 124) is a
# fallback that the check does not mind either.
execute_process(
  COMMAND ${PROGRAM} --headless --sound none --data ${DATA} --events ${LOG} --keys 180:space
          --time-limit 400 ${START}
  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(NOT rc EQUAL 0 AND NOT rc EQUAL 124)
  message(FATAL_ERROR "the run from part ${START} ended with ${rc}")
endif()
file(STRINGS ${LOG} lines)
set(part "")
set(waiting 0)
set(marked 0)
set(marks 0)
foreach(line ${lines})
  string(REGEX MATCH "\"event\":\"([a-z_]+)\"" _ "${line}")
  set(event ${CMAKE_MATCH_1})
  string(REGEX MATCH "\"t\":([0-9.]+)" _ "${line}")
  set(t ${CMAKE_MATCH_1})
  if(event STREQUAL "part_begin")
    string(REGEX MATCH "\"name\":\"([a-z_]+)\"" _ "${line}")
    set(part ${CMAKE_MATCH_1})
  elseif(event STREQUAL "part_end")
    set(part "")
  elseif(event STREQUAL "wait_sync_begin")
    set(waiting 1)
    set(marked 0)
  elseif(event STREQUAL "sync")
    math(EXPR marks "${marks} + 1")
    if(part STREQUAL "")
      message(SEND_ERROR "start ${START}: a mark at ${t} s came between two parts")
    endif()
    if(waiting)
      set(marked 1)
    endif()
  elseif(event STREQUAL "wait_sync_end")
    if(NOT marked)
      message(SEND_ERROR "start ${START}: ${part} began a wait at ${t} s after its mark had come")
    endif()
    set(waiting 0)
  endif()
endforeach()
if(marks EQUAL 0 AND START LESS 3)
  message(SEND_ERROR "start ${START}: no sync marks in the run")
endif()
