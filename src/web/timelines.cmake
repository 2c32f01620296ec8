# Writes the page's timelines: for each menu answer the page can take from its
# address (no music, or the GUS: its port changes nothing of the run) and each
# start part, the parts' starts and the run's end, as a headless run of the
# native program logs them. The end is where that run presses its key by
# itself (the demo waits at its end and the picture has been still), else its
# exit. Usage: cmake -DNATIVE=PROGRAM -DDATA=DIR -DOUT=FILE -P timelines.cmake
set(entries "")
foreach(sound none gus)
  if(sound STREQUAL "gus")
    set(answers --sound gus --gus-port 220)
  else()
    set(answers --sound none)
  endif()
  foreach(start 0 1 2 3 4 5)
    set(log ${OUT}.${sound}${start}.jsonl)
    execute_process(
      COMMAND ${NATIVE} --headless --data ${DATA} ${answers} --events ${log} ${start}
      OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE code)
    if(NOT code EQUAL 0)
      message(FATAL_ERROR "${NATIVE} ${answers} ${start} failed (${code}): ${err}")
    endif()
    file(STRINGS ${log} lines)
    file(REMOVE ${log})
    set(parts "")
    set(end "")
    foreach(line IN LISTS lines)
      if(line MATCHES "\"t\":([0-9.]+),.*\"event\":\"part_begin\",\"name\":\"([a-z_]+)\"")
        string(APPEND parts "[${CMAKE_MATCH_1},\"${CMAKE_MATCH_2}\"],")
      elseif(end STREQUAL "" AND line MATCHES "\"t\":([0-9.]+),.*\"event\":\"key\",.*\"auto\":1")
        set(end ${CMAKE_MATCH_1})
      elseif(end STREQUAL "" AND line MATCHES "\"t\":([0-9.]+),.*\"event\":\"exit\"")
        set(end ${CMAKE_MATCH_1})
      endif()
    endforeach()
    string(REGEX REPLACE ",$" "" parts "${parts}")
    string(APPEND entries "\"${sound}/${start}\":{\"end\":${end},\"parts\":[${parts}]},\n")
  endforeach()
endforeach()
string(REGEX REPLACE ",\n$" "\n" entries "${entries}")
file(WRITE ${OUT} "{\n${entries}}\n")
