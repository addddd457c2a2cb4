# Fails when a folder of src/ includes a header of a folder that comes later
# in the build order: a lower layer must not reach up.
#
#   cmake -DZYN_SRC=<src> -DZYN_LAYERS_FILE=<file> -P check_layers.cmake
#
# ZYN_LAYERS_FILE holds the folders (relative to src/), lowest first, one a
# line, as the configure step wrote them (zyn_layer in cmake/zyn.cmake).
file(STRINGS "${ZYN_LAYERS_FILE}" layers)
set(rank 0)
foreach(folder IN LISTS layers)
  set(rank_of_${folder} ${rank})
  math(EXPR rank "${rank} + 1")
endforeach()

file(GLOB_RECURSE files RELATIVE "${ZYN_SRC}" "${ZYN_SRC}/*.h" "${ZYN_SRC}/*.cpp")
list(SORT files)
set(faults 0)
foreach(file IN LISTS files)
  get_filename_component(folder "${file}" DIRECTORY)
  if(NOT DEFINED rank_of_${folder})
    message(SEND_ERROR "src/${file}: its folder is not a library folder of the build")
    math(EXPR faults "${faults} + 1")
    continue()
  endif()
  file(STRINGS "${ZYN_SRC}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
    get_filename_component(target "${header}" DIRECTORY)
    # A header not under a library folder (a system or generated one) has no layer.
    if(NOT DEFINED rank_of_${target})
      continue()
    endif()
    if(rank_of_${target} GREATER rank_of_${folder})
      message(SEND_ERROR "src/${file} includes \"${header}\": ${folder} lies below ${target}")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()

list(LENGTH files count)
if(faults GREATER 0)
  message(FATAL_ERROR "${faults} include(s) run up a layer; the order, lowest first: ${layers}")
endif()
message(STATUS "${count} files: no include runs up a layer")
