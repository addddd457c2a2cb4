# The folders of src/ that hold a library, lowest first, in the order CMake
# reads them; the layer check (cmake/check_layers.cmake) takes the order from
# here.
function(zyn_layer)
  file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}/src" "${CMAKE_CURRENT_SOURCE_DIR}")
  set_property(GLOBAL APPEND PROPERTY ZYN_LAYERS "${folder}")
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
  zyn_layer()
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
