# Fails when a C++ file of src/, tests/ or bench/ is not laid out as
# .clang-format says, naming each such file once.
#
#   cmake -DZYN_ROOT=<root> -DZYN_CLANG_FORMAT=<program> -P check_format.cmake
#
# The layout depends on the formatter's version: scripts/setup installs the
# one the tree was formatted with (Debian 12's clang-format 14). Without it
# the check says so and the test counts as skipped, not passed.
cmake_minimum_required(VERSION 3.25)

if(NOT ZYN_CLANG_FORMAT OR NOT EXISTS "${ZYN_CLANG_FORMAT}")
  message("clang-format is not installed (scripts/setup installs it): the layout was not checked")
  return()
endif()

set(files)
foreach(folder src tests bench)
  file(GLOB_RECURSE found RELATIVE "${ZYN_ROOT}" "${ZYN_ROOT}/${folder}/*.h" "${ZYN_ROOT}/${folder}/*.cpp")
  list(APPEND files ${found})
endforeach()
list(SORT files)

execute_process(COMMAND "${ZYN_CLANG_FORMAT}" --dry-run --Werror ${files}
  WORKING_DIRECTORY "${ZYN_ROOT}" RESULT_VARIABLE status ERROR_VARIABLE report)
if(status EQUAL 0)
  list(LENGTH files count)
  message("${count} files laid out as .clang-format says")
  return()
endif()

# The formatter names a file once per place it would change: one line a file.
string(REGEX MATCHALL "[^\n]*: error: code should be clang-formatted" places "${report}")
set(drifted)
foreach(place IN LISTS places)
  string(REGEX REPLACE ":[0-9]+:[0-9]+: error: .*" "" file "${place}")
  list(APPEND drifted "${file}")
endforeach()
list(REMOVE_DUPLICATES drifted)
if(NOT drifted)
  message(FATAL_ERROR "clang-format failed (${status}):\n${report}")
endif()
list(JOIN drifted "\n  " lines)
list(LENGTH drifted count)
message(FATAL_ERROR "${count} file(s) not laid out as .clang-format says (clang-format -i <file> lays one out):\n  ${lines}")
