# Checks that the includes between folders run only downwards: a file of src/
# includes from its own folder and the folders below it. The layers, from the
# bottom, are listed in kLayers; folders within one layer include nothing of each
# other.
#
#   cmake -DROOT=<source folder> -P cmake/CheckLayers.cmake        checks, fails on an upward include
#   cmake -DROOT=<source folder> -DPRINT_GRAPH=ON -P ...            also prints the folder graph
cmake_minimum_required(VERSION 3.25)

set(kLayers
  "base"
  "platform"
  "infra html"
  "plugin bridge workspace context analytics"
  "publish workspace_sync"
  "desktop"
  "commands"
  "app"
  "main")

if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

set(rank 0)
set(folders)
foreach(layer IN LISTS kLayers)
  string(REPLACE " " ";" members "${layer}")
  foreach(folder IN LISTS members)
    set(rank_of_${folder} ${rank})
    list(APPEND folders ${folder})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

# The folder a source file belongs to: its first folder under src/, "main" for the
# files at the top of src/.
function(folder_of file out)
  if(file MATCHES "^src/([^/]+)/")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  else()
    set(${out} main PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/src/*.cpp ${ROOT}/src/*.hpp)
list(SORT sources)

set(edges)
set(faults)
foreach(file IN LISTS sources)
  folder_of(${file} from)
  if(NOT DEFINED rank_of_${from})
    list(APPEND faults "${file}: the folder ${from} has no layer in cmake/CheckLayers.cmake")
    continue()
  endif()
  file(STRINGS ${ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*" "\\1" to "${line}")
    if(NOT DEFINED rank_of_${to} OR to STREQUAL from)
      continue()
    endif()
    if(NOT "${from}>${to}" IN_LIST edges)
      list(APPEND edges "${from}>${to}")
      set(count_${from}_${to} 0)
    endif()
    math(EXPR count_${from}_${to} "${count_${from}_${to}} + 1")

    if(rank_of_${to} LESS rank_of_${from})
      continue()
    endif()
    string(STRIP "${line}" line)
    list(APPEND faults "${file} (${from}) includes from its own layer or above: ${line}")
  endforeach()
endforeach()

if(PRINT_GRAPH)
  list(SORT edges)
  foreach(edge IN LISTS edges)
    string(REPLACE ">" ";" ends "${edge}")
    list(GET ends 0 from)
    list(GET ends 1 to)
    message("${from} -> ${to} (${count_${from}_${to}})")
  endforeach()
endif()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "Includes against the folder layers:\n${text}")
endif()
message("include layers: every include runs downwards")
