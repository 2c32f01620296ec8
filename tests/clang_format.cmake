# Fails, naming them, when C++ sources of the project differ from what
# clang-format makes of them with the repository's .clang-format.
#   cmake -DCLANG_FORMAT=... -DSOURCE_DIR=... -P clang_format.cmake
set(sources)
foreach(dir src tests tools bench)
  file(GLOB_RECURSE found ${SOURCE_DIR}/${dir}/*.cpp ${SOURCE_DIR}/${dir}/*.h)
  list(APPEND sources ${found})
endforeach()
if(NOT sources)
  message(FATAL_ERROR "no C++ sources under ${SOURCE_DIR}")
endif()
list(SORT sources)
execute_process(
  COMMAND ${CLANG_FORMAT} --dry-run --Werror --style=file ${sources}
  WORKING_DIRECTORY ${SOURCE_DIR}
  RESULT_VARIABLE rc
  ERROR_VARIABLE diagnostics)
if(NOT rc EQUAL 0)
  # clang-format's own words, then one line for each file.
  message("${diagnostics}")
  string(REGEX MATCHALL "[^\n]+: error: code should be clang-formatted" lines "${diagnostics}")
  set(files)
  foreach(line ${lines})
    string(REGEX REPLACE ":[0-9]+:[0-9]+: error: .*" "" file "${line}")
    file(RELATIVE_PATH file ${SOURCE_DIR} ${file})
    list(APPEND files ${file})
  endforeach()
  list(REMOVE_DUPLICATES files)
  list(JOIN files "\n  " named)
  message(FATAL_ERROR "not as clang-format writes them (clang-format -i FILE...):\n  ${named}")
endif()
