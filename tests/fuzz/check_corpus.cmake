# Writes the seed corpus with MAKER into OUT and compares every file with the
# checked-in one under CORPUS.
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${MAKER} ${OUT} RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "${MAKER} failed: ${made}")
endif()
file(GLOB_RECURSE seeds RELATIVE ${OUT} ${OUT}/*)
if(NOT seeds)
  message(FATAL_ERROR "${MAKER} wrote no seeds into ${OUT}")
endif()
set(stale "")
foreach(seed ${seeds})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/${seed} ${CORPUS}/${seed}
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    list(APPEND stale ${seed})
  endif()
endforeach()
if(stale)
  message(FATAL_ERROR "These seeds differ from what make_corpus writes: ${stale}\n"
          "If the change is meant, run: make_corpus ${CORPUS} (it is in this build's tests/fuzz)")
endif()
