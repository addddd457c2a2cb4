# Fails when a file of src/ includes a header of a library folder its own
# library does not reach through its declared links, or when a library links
# one declared after it (a lower layer must not reach up).
#
#   cmake -DZYN_SRC=<src> -DZYN_LINKS_FILE=<file> -P check_layers.cmake
#
# ZYN_LINKS_FILE holds one line a unit, lowest first, as the configure step
# wrote it (zyn_write_layer_links in cmake/zyn.cmake):
#   hr_payroll: PUBLIC jobs remote_methods PRIVATE common/config
# A unit reaches what it links of any kind, and through each of those what
# that one links PUBLIC or INTERFACE, and so on; a PRIVATE link of a linked
# library stays with it. Blank lines and lines starting with # are passed
# over. Headers outside every library folder (system, outside or generated
# ones) are not checked. Each fault is one line of its own.
cmake_minimum_required(VERSION 3.25)

set(faults 0)
set(units)
file(STRINGS "${ZYN_LINKS_FILE}" lines)
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*(#.*)?$")
    continue()
  endif()
  if(NOT line MATCHES "^([^: \t]+):(.*)$")
    message(NOTICE "${ZYN_LINKS_FILE}: \"${line}\" is not a line of links")
    math(EXPR faults "${faults} + 1")
    continue()
  endif()
  set(unit "${CMAKE_MATCH_1}")
  string(REGEX MATCHALL "[^ \t]+" words "${CMAKE_MATCH_2}")
  list(LENGTH units rank_of_${unit})
  list(APPEND units "${unit}")
  set(links_of_${unit})
  set(handed_of_${unit})
  set(kind "")
  foreach(word IN LISTS words)
    if(word MATCHES "^(PUBLIC|PRIVATE|INTERFACE)$")
      set(kind "${word}")
    elseif(kind STREQUAL "")
      message(NOTICE "${ZYN_LINKS_FILE}: ${unit} links ${word} of no kind")
      math(EXPR faults "${faults} + 1")
    else()
      list(APPEND links_of_${unit} "${word}")
      if(NOT kind STREQUAL "PRIVATE")
        list(APPEND handed_of_${unit} "${word}")
      endif()
    endif()
  endforeach()
endforeach()

# The order of the units is the build order: every link must point down it,
# which also keeps what a unit reaches below it.
foreach(unit IN LISTS units)
  foreach(link IN LISTS links_of_${unit})
    if(NOT DEFINED rank_of_${link})
      message(NOTICE "${unit} links ${link}, which is no library folder of the build")
      math(EXPR faults "${faults} + 1")
    elseif(NOT rank_of_${link} LESS rank_of_${unit})
      message(NOTICE "${unit} links ${link}, which comes later in the build order")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()

foreach(unit IN LISTS units)
  set(reach ${links_of_${unit}})
  set(pending ${links_of_${unit}})
  while(pending)
    list(POP_FRONT pending next)
    foreach(handed IN LISTS handed_of_${next})
      if(NOT handed IN_LIST reach)
        list(APPEND reach "${handed}")
        list(APPEND pending "${handed}")
      endif()
    endforeach()
  endwhile()
  set(reach_of_${unit} ${reach})
endforeach()

# The unit a path lies in: the path itself (a program's source file) or its
# nearest parent that is one (remote_methods/keys builds into remote_methods);
# empty when none is.
function(unit_of path out)
  set(p "${path}")
  while(NOT p STREQUAL "")
    if(DEFINED rank_of_${p})
      set(${out} "${p}" PARENT_SCOPE)
      return()
    endif()
    get_filename_component(p "${p}" DIRECTORY)
  endwhile()
  set(${out} "" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE "${ZYN_SRC}" "${ZYN_SRC}/*.h" "${ZYN_SRC}/*.cpp")
list(SORT files)
foreach(file IN LISTS files)
  unit_of("${file}" unit)
  if(unit STREQUAL "")
    message(NOTICE "src/${file}: its folder is not a library folder of the build")
    math(EXPR faults "${faults} + 1")
    continue()
  endif()
  file(STRINGS "${ZYN_SRC}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
    get_filename_component(folder "${header}" DIRECTORY)
    unit_of("${folder}" folder)
    if(folder STREQUAL "" OR folder STREQUAL unit OR folder IN_LIST reach_of_${unit})
      continue()
    endif()
    list(JOIN reach_of_${unit} ", " reach)
    message(NOTICE "src/${file} includes \"${header}\": ${unit} does not link ${folder}"
      " (it reaches: ${reach})")
    math(EXPR faults "${faults} + 1")
  endforeach()
endforeach()

list(LENGTH files count)
if(faults GREATER 0)
  message(FATAL_ERROR "${faults} fault(s) in the layers: link the folder in the including library's "
    "CMakeLists.txt where its code needs it (a private link of a linked library does not reach on), "
    "or move the code")
endif()
message(STATUS "${count} files: every include lies within its library's declared links")
