# Registers a GoogleTest program with ctest as one test per test suite, found
# when ctest starts. One process per suite rather than per test: starting a
# sanitized test program costs far more than most of its tests, and a suite's
# tests share their fixture anyway. Suites named ISOLATED still run one
# process per test (those whose tests load and unload libraries of the
# process, for example).
#
#   kq_add_gtest_suites(target LABEL label [ENVIRONMENT var=value...]
#                       [ISOLATED suite...])
function(kq_add_gtest_suites target)
  cmake_parse_arguments(arg "" "LABEL" "ISOLATED;ENVIRONMENT" ${ARGN})
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(KQ_GTEST_PROGRAM \"$<TARGET_FILE:${target}>\")
set(KQ_GTEST_LABEL \"${arg_LABEL}\")
set(KQ_GTEST_ISOLATED \"${arg_ISOLATED}\")
set(KQ_GTEST_ENVIRONMENT \"${arg_ENVIRONMENT}\")
include(\"${PROJECT_SOURCE_DIR}/cmake/gtest_suites_list.cmake\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
