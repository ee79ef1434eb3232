# Checks tests/list_suites.cmake against stand-in programs that print a given
# listing (cmake -P; ROOT is the source tree, WORK a scratch folder).

set(script ${ROOT}/tests/list_suites.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# Writes a program that prints `listing` and exits with `status`.
function(stand_in name listing status)
  file(WRITE ${WORK}/${name}.txt "${listing}")
  file(WRITE ${WORK}/${name} "#!/bin/sh\ncat '${WORK}/${name}.txt'\nexit ${status}\n")
  file(CHMOD ${WORK}/${name} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endfunction()

# Runs the script on a stand-in; sets `ok` and `registered` (the suites named
# in the written file, in order) in the caller.
function(list_suites name)
  set(out ${WORK}/${name}_suites.cmake)
  file(WRITE ${out} "stale")
  execute_process(COMMAND ${CMAKE_COMMAND} -DPROGRAM=${WORK}/${name} -DOUT=${out} -DTIMEOUT=300
                          -DLIST_TIMEOUT=10 -P ${script}
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  set(found)
  if(EXISTS ${out})
    file(STRINGS ${out} lines REGEX "^add_test")
    foreach(line IN LISTS lines)
      if(line MATCHES "--gtest_filter=([^]]*)\\.\\*")
        list(APPEND found "${CMAKE_MATCH_1}")
      endif()
    endforeach()
  else()
    set(found "(no file)")
  endif()
  if(status EQUAL 0)
    set(ok TRUE PARENT_SCOPE)
  else()
    set(ok FALSE PARENT_SCOPE)
  endif()
  set(registered "${found}" PARENT_SCOPE)
endfunction()


function(expect name want_ok want_registered)
  list_suites(${name})
  if(NOT ok STREQUAL want_ok OR NOT "${registered}" STREQUAL "${want_registered}")
    message(SEND_ERROR "${name}: got ${ok} [${registered}], want ${want_ok} [${want_registered}]")
  endif()
endfunction()

# Every kind of suite line is registered once, in order; indented test lines,
# parameter comments with separators and brackets, and gtest_main's banner are
# not suites.
stand_in(every_kind [=[Running main() from ./googletest/src/gtest_main.cc
PlainTest.
  First
  Second
Prefix/ParamTest.
  Case/0  # GetParam() = [1; 2]
  Case/1  # GetParam() = (3, "a;b")
TypedTest/0.  # TypeParam = int
  Works
TypedTest/1.  # TypeParam = std::vector<int>
  Works
]=] 0)
expect(every_kind TRUE "PlainTest;Prefix/ParamTest;TypedTest/0;TypedTest/1")

# A line that is neither a suite nor a test stops the build and leaves no
# stale file behind.
stand_in(odd_line "PlainTest.\n  First\nwarning: something else\nOtherTest.\n  Second\n" 0)
expect(odd_line FALSE "(no file)")

# A program that fails to list, or lists nothing, registers nothing.
stand_in(failing "PlainTest.\n  First\n" 1)
expect(failing FALSE "(no file)")
stand_in(empty "Running main() from gtest_main.cc\n" 0)
expect(empty FALSE "(no file)")
