# One library per folder of src/: every .cpp of the folder, public headers
# included as "folder/header.h" from src/.
function(zyn_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_library(zyn_${name} STATIC ${sources})
  target_include_directories(zyn_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(zyn_${name} PUBLIC ${ARG_DEPS})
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
  gtest_discover_tests(${name}_tests
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${lock} ENVIRONMENT "FIREBIRD=${ZYN_ENGINE_ROOT};TZ=America/Sao_Paulo")
endfunction()
