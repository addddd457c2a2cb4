# The libraries and programs of src/, lowest first, in the order CMake reads
# them. The layer check (cmake/check_layers.cmake) takes the order and each
# one's declared links from here (zyn_write_layer_links).
function(zyn_layer target)
  set_property(GLOBAL APPEND PROPERTY ZYN_LAYER_TARGETS ${target})
endfunction()

# The folders of src/ a link to `link` names: the folder of a library of the
# layers; for another target of the project (zyn_common) the folders it hands
# on; none for an outside library. A private link of a static library shows
# in what it hands on as $<LINK_ONLY:...>, which is no target and so is
# passed over.
function(zyn_linked_folders link out)
  set(folders)
  if(TARGET "${link}")
    get_target_property(aliased "${link}" ALIASED_TARGET)
    if(aliased)
      set(link "${aliased}")
    endif()
    get_target_property(imported "${link}" IMPORTED)
    get_property(folder GLOBAL PROPERTY ZYN_LAYER_FOLDER_OF_${link})
    if(folder)
      set(folders "${folder}")
    elseif(NOT imported)
      get_target_property(handed "${link}" INTERFACE_LINK_LIBRARIES)
      foreach(next IN LISTS handed)
        zyn_linked_folders("${next}" next_folders)
        list(APPEND folders ${next_folders})
      endforeach()
    endif()
  endif()
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

# Writes, lowest first, one line a unit of the layer check: a library stands
# for its folder of src/ (and the sub-folders that build into it), a program
# for its own source files. The line holds the unit's declared links as
# folders, by kind:
#   hr_payroll: PUBLIC jobs remote_methods PRIVATE common/config
# PUBLIC and INTERFACE links reach whoever links the unit, PRIVATE ones only
# the unit; the check follows them from there.
function(zyn_write_layer_links file)
  get_property(targets GLOBAL PROPERTY ZYN_LAYER_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}/src" "${dir}")
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      set_property(GLOBAL PROPERTY ZYN_LAYER_FOLDER_OF_${target} "${folder}")
    endif()
  endforeach()
  set(text "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(dir ${target} SOURCE_DIR)
    if(type STREQUAL "EXECUTABLE")
      set(units)
      get_target_property(sources ${target} SOURCES)
      foreach(source IN LISTS sources)
        get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${dir}")
        file(RELATIVE_PATH unit "${PROJECT_SOURCE_DIR}/src" "${source}")
        list(APPEND units "${unit}")
      endforeach()
    else()
      get_property(units GLOBAL PROPERTY ZYN_LAYER_FOLDER_OF_${target})
    endif()
    get_target_property(own ${target} LINK_LIBRARIES)
    get_target_property(handed ${target} INTERFACE_LINK_LIBRARIES)
    foreach(kind PUBLIC PRIVATE INTERFACE)
      set(${kind})
    endforeach()
    foreach(link IN LISTS own handed)
      if(link IN_LIST own AND link IN_LIST handed)
        set(kind PUBLIC)
      elseif(link IN_LIST own)
        set(kind PRIVATE)
      else()
        set(kind INTERFACE)
      endif()
      zyn_linked_folders("${link}" folders)
      list(APPEND ${kind} ${folders})
    endforeach()
    # A folder reached both ways counts once, by the kind that reaches further.
    foreach(folder IN LISTS PUBLIC INTERFACE)
      list(REMOVE_ITEM PRIVATE "${folder}")
    endforeach()
    foreach(folder IN LISTS PUBLIC)
      list(REMOVE_ITEM INTERFACE "${folder}")
    endforeach()
    set(links "")
    foreach(kind PUBLIC PRIVATE INTERFACE)
      foreach(unit IN LISTS units)
        list(REMOVE_ITEM ${kind} "${unit}")
      endforeach()
      list(REMOVE_DUPLICATES ${kind})
      if(${kind})
        list(JOIN ${kind} " " folders)
        string(APPEND links " ${kind} ${folders}")
      endif()
    endforeach()
    foreach(unit IN LISTS units)
      string(APPEND text "${unit}:${links}\n")
    endforeach()
  endforeach()
  file(WRITE "${file}" "${text}")
endfunction()

# One library per folder of src/: every .cpp of the folder, public headers
# included as "folder/header.h" from src/. DEPS are what the folder's headers
# include, and reach whoever links the library; PRIVATE_DEPS only its sources
# use (a static library still takes them to the final link).
function(zyn_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_library(zyn_${name} STATIC ${sources})
  target_include_directories(zyn_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(zyn_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  zyn_layer(zyn_${name})
endfunction()

# How test code is compiled. It keeps line tables only: a failing test's
# stack still shows files and lines, and full debug information was a third
# of the tests' build time. A program's test files are compiled in batches
# (a unity build: the headers they share are parsed once a batch), and every
# test target reuses one precompiled header of the test framework and the
# shared standard headers (tests/support/precompiled.h, made once).
function(zyn_test_flags target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
endfunction()

function(zyn_test_code target)
  zyn_test_flags(${target})
  target_precompile_headers(${target} REUSE_FROM zyn_test_pch)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${ZYN_UNITY_TESTS} UNITY_BUILD_BATCH_SIZE 8)
endfunction()

# One test program per folder of tests/, each test case a CTest test. With
# RESOURCE_LOCK every test of the program holds that CTest lock: tests that
# count processes machine-wide (RESOURCE_LOCK worker_processes) never run
# beside each other, so such tests need a program of their own.
function(zyn_tests name)
  cmake_parse_arguments(ARG "" "RESOURCE_LOCK" "DEPS" ${ARGN})
  set(lock)
  if(ARG_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(${name}_tests ${sources} "${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp")
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} zyn_test_support GTest::gtest GTest::gmock)
  zyn_test_code(${name}_tests)
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST PROPERTIES ${lock})
  # The environment goes on in a script of its own, read after the discovered
  # tests: a list value passed through the discovery's PROPERTIES would be cut
  # at its separators. The library probe (tests/support/library_probe_shim.cpp)
  # is left out of sanitizer builds, whose runtime must be the first library.
  set(environment "FIREBIRD=${ZYN_ENGINE_ROOT};TZ=America/Sao_Paulo")
  if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    string(APPEND environment ";LD_PRELOAD=$<TARGET_FILE:zyn_test_library_probe>")
    add_dependencies(${name}_tests zyn_test_library_probe)
  endif()
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_tests_environment.cmake")
  file(GENERATE OUTPUT "${script}"
    CONTENT "set_tests_properties(\${${name}_tests_TESTS} PROPERTIES ENVIRONMENT \"${environment}\")\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
