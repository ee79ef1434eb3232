# Run after a test program is linked (cmake -P): asks the program for its
# tests and writes a ctest file with one test per GoogleTest suite, run as
# `PROGRAM --gtest_filter=Suite.*`.
#
# Inputs: PROGRAM (the test program), OUT (the ctest file to write), TIMEOUT
# (seconds a suite may take), LIST_TIMEOUT (seconds the listing may take).
#
# One process per suite instead of one per test: every start of an
# instrumented program costs about 0.4 s of CPU (the sanitizers' start-up and
# the leak check at exit), which was a third of the suite's time.

execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status
                TIMEOUT ${LIST_TIMEOUT})
if(NOT status EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${listing}${errors}")
endif()

# A suite's line starts in the first column and ends with '.', perhaps followed
# by a "  # TypeParam = ..." comment; its tests follow, indented. Any other
# line stops the build rather than leave a suite unregistered and unrun.
# Test names and parameter comments may hold list separators and brackets.
string(REPLACE ";" "<semicolon>" listing "${listing}")
string(REPLACE "[" "<open>" listing "${listing}")
string(REPLACE "]" "<close>" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.(  #.*)?$")
    list(APPEND suites "${CMAKE_MATCH_1}")
  elseif(NOT line MATCHES "^  [^ ]" AND NOT line MATCHES "^Running main\\(\\) from " AND
         NOT line STREQUAL "")
    file(REMOVE "${OUT}")
    message(FATAL_ERROR "${PROGRAM} --gtest_list_tests: unexpected line \"${line}\"")
  endif()
endforeach()
if(NOT suites)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "${PROGRAM} lists no test")
endif()

set(text "")
foreach(suite IN LISTS suites)
  string(APPEND text
    "add_test([==[${suite}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${suite}]==] PROPERTIES TIMEOUT ${TIMEOUT})\n")
endforeach()
file(WRITE "${OUT}" "${text}")
