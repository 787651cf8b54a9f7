# Checks that every C++ source of the project is laid out as .clang-format says; names
# the files that are not and fails. `make format` lays them out.
#
#   cmake -DROOT=<source folder> -DCLANG_FORMAT=<clang-format> -P cmake/CheckFormat.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT ROOT OR NOT CLANG_FORMAT)
  message(FATAL_ERROR "ROOT and CLANG_FORMAT must be set")
endif()

set(sources)
foreach(folder src tests bench)
  file(GLOB_RECURSE found ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.hpp ${ROOT}/${folder}/*.h)
  list(APPEND sources ${found})
endforeach()
list(SORT sources)

# One run over every file; each misplaced line is reported as "<file>:<line>:<col>: error: ...".
execute_process(COMMAND ${CLANG_FORMAT} --style=file --dry-run --Werror ${sources}
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE report)
set(unformatted)
if(NOT status EQUAL 0)
  string(REGEX MATCHALL "[^\n]+:[0-9]+:[0-9]+: error:" faults "${report}")
  foreach(fault IN LISTS faults)
    string(REGEX REPLACE ":[0-9]+:[0-9]+: error:$" "" source "${fault}")
    file(RELATIVE_PATH name ${ROOT} ${source})
    list(APPEND unformatted ${name})
  endforeach()
  list(REMOVE_DUPLICATES unformatted)
  if(NOT unformatted)
    message(FATAL_ERROR "${CLANG_FORMAT} failed:\n${report}")
  endif()
endif()

if(unformatted)
  list(JOIN unformatted "\n  " listed)
  message(FATAL_ERROR "not laid out as .clang-format says (run `make format`):\n  ${listed}")
endif()
list(LENGTH sources count)
message(STATUS "${count} sources laid out as .clang-format says")
