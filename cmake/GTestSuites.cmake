# Run after a test program is linked (cmake -P): writes OUT, which registers one CTest test per
# GoogleTest suite of EXE, named "TARGET:Suite" and running "Suite.*" in one process, each with
# the emulator and properties that PARAMS (written when the build was configured) sets.
execute_process(COMMAND "${EXE}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${status}): ${errors}")
endif()
include("${PARAMS}")
# A suite line starts in the first column and ends with its dot; test lines are indented.
string(REGEX MATCHALL "(^|\n)[^ \n#][^ \n]*\\.( [^\n]*)?\n" lines "${listing}")
set(content "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^\n?([^ \n]*)\\..*$" "\\1" suite "${line}")
  set(name "${TARGET}:${suite}")
  string(APPEND content "add_test([==[${name}]==] ${suite_emulator} [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
                        "set_tests_properties([==[${name}]==] PROPERTIES ${suite_properties})\n")
endforeach()
if(content STREQUAL "")
  message(FATAL_ERROR "${EXE} lists no test suite")
endif()
file(WRITE "${OUT}" "${content}")
