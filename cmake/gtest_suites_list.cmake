# Run by ctest at start (see gtest_suites.cmake): lists the program's tests
# and adds one ctest test per suite, or per test for the isolated suites,
# each named after its label (suite names repeat across programs).
execute_process(COMMAND "${KQ_GTEST_PROGRAM}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_QUIET)
get_filename_component(program_name "${KQ_GTEST_PROGRAM}" NAME)
if(NOT status EQUAL 0)
  # Listing failed: a test that repeats the listing shows why.
  add_test("${program_name}_listing" "${KQ_GTEST_PROGRAM}" --gtest_list_tests)
  return()
endif()

string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
foreach(line IN LISTS lines)
  # Parameterised and typed tests carry "  # GetParam() = ..." comments.
  string(REGEX REPLACE "[ ]*#.*$" "" line "${line}")
  if(line STREQUAL "" OR line MATCHES "^Running main")
    continue()
  endif()
  if(line MATCHES "^ ")
    string(STRIP "${line}" test)
    if(isolated)
      add_test("${KQ_GTEST_LABEL}.${suite}${test}" "${KQ_GTEST_PROGRAM}"
               "--gtest_filter=${suite}${test}")
      set_tests_properties("${KQ_GTEST_LABEL}.${suite}${test}" PROPERTIES LABELS "${KQ_GTEST_LABEL}"
                         ENVIRONMENT "${KQ_GTEST_ENVIRONMENT}")
    endif()
  else()
    set(suite "${line}")
    string(REGEX REPLACE "\\.$" "" name "${suite}")
    list(FIND KQ_GTEST_ISOLATED "${name}" found)
    if(found EQUAL -1)
      set(isolated FALSE)
      add_test("${KQ_GTEST_LABEL}.${name}" "${KQ_GTEST_PROGRAM}" "--gtest_filter=${suite}*")
      set_tests_properties("${KQ_GTEST_LABEL}.${name}" PROPERTIES LABELS "${KQ_GTEST_LABEL}"
                         ENVIRONMENT "${KQ_GTEST_ENVIRONMENT}")
    else()
      set(isolated TRUE)
    endif()
  endif()
endforeach()
