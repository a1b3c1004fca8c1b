# GCC 12 and 13 warn -Wstringop-overflow, and where that is off
# -Warray-bounds, at -O2 and above where a literal is put before a string
# rvalue ("," + std::to_string(n), "\t" + Field(name)):
# the inlined insert at position 0 is taken for a copy of up to SIZE_MAX
# bytes, which no path reaches (a known fault of these compilers; a
# #pragma cannot silence it, since it is reported inside the standard
# library's inlined code). The warning is turned off in the files where it
# arises and nowhere else, so a new one in another file still shows; a file
# that no longer needs it is taken off the list.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 14)
  set(kq_stringop_false_positives
      server/com/report_info.cpp
      server/com/saved_configuration.cpp
      server/com/xserver_thin_client.cpp
      server/commands/system_commands.cpp
      server/commands/value_statements.cpp
      server/dialogs/config_display.cpp
      server/dialogs/cud_text.cpp
      server/dialogs/cud_xml.cpp
      server/dialogs/dialog_images.cpp
      server/dialogs/dialog_info.cpp
      server/inference/back_stack.cpp
      server/proclang/display_values.cpp
      server/proclang/error_handler.cpp)
  list(TRANSFORM kq_stringop_false_positives PREPEND ${PROJECT_SOURCE_DIR}/)
  set(kq_false_positive_options -Wno-stringop-overflow -Wno-array-bounds)
  set_property(SOURCE ${kq_stringop_false_positives} TARGET_DIRECTORY kqserver
               APPEND PROPERTY COMPILE_OPTIONS ${kq_false_positive_options})
  set_property(SOURCE ${PROJECT_SOURCE_DIR}/client/control/base/client_action.cpp
               TARGET_DIRECTORY bremox APPEND PROPERTY COMPILE_OPTIONS ${kq_false_positive_options})
  set_property(SOURCE ${PROJECT_SOURCE_DIR}/tests/support/fake_automation.cpp
               ${PROJECT_SOURCE_DIR}/tests/support/network_writer.cpp
               TARGET_DIRECTORY kqtestsupport APPEND PROPERTY COMPILE_OPTIONS ${kq_false_positive_options})
endif()
