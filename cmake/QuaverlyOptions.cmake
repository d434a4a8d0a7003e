# Build-wide settings: the ready-to-run tree, warnings, sanitizers and the test helper.

# The ready-to-run tree: programs and libqinet.so at its top, plug-ins in plugins/.
set(QUAVERLY_STAGE_DIR "${CMAKE_BINARY_DIR}/stage")
set(QUAVERLY_PLUGIN_DIR "${QUAVERLY_STAGE_DIR}/plugins")
file(MAKE_DIRECTORY "${QUAVERLY_PLUGIN_DIR}")

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

# QUAVERLY_SANITIZE: empty, "address,undefined" or "thread".
set(QUAVERLY_SANITIZE "" CACHE STRING "Sanitizers to build with (address,undefined | thread)")
if(QUAVERLY_SANITIZE)
  # Sanitizer builds only run tests: less optimisation and line tables alone build much faster
  # and still give reports with file and line.
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  add_compile_options(-fsanitize=${QUAVERLY_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${QUAVERLY_SANITIZE})
  if(QUAVERLY_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# A program of the ready-to-run tree: finds libqinet.so beside itself.
function(quaverly_stage_program target)
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${QUAVERLY_STAGE_DIR}"
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN")
endfunction()

# A shared library of the plug-ins folder: finds libqinet.so one folder up.
function(quaverly_stage_plugin target)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY "${QUAVERLY_PLUGIN_DIR}"
    BUILD_RPATH "$ORIGIN/.."
    INSTALL_RPATH "$ORIGIN/..")
endfunction()

# QUAVERLY_TEST_LABEL: when set, only test programs given that label are built and run by
# default (the ThreadSanitizer build sets "threads"); the others stay defined, out of "all".
set(QUAVERLY_TEST_LABEL "" CACHE STRING "Build and register only the tests with this label")

# quaverly_add_test(NAME SOURCES a.cpp ... LIBS x y ... [LABELS threads ...] [WHOLE]
# [TIMEOUT s]): a GoogleTest program run by ctest. Each test carries the label of its part of
# the tree (platform, common, agent, ...) plus the given ones, as labels of its directory;
# "threads" marks the tests that the ThreadSanitizer build runs. Each test case is a ctest test
# of its own, unless WHOLE: then the program is one ctest test (for suites that share a costly
# server, started once per run), given TIMEOUT seconds (default 600).
function(quaverly_add_test name)
  cmake_parse_arguments(T "WHOLE" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REGEX REPLACE "/.*" "" area "${rel}")
  set(registered TRUE)
  if(QUAVERLY_TEST_LABEL AND NOT QUAVERLY_TEST_LABEL IN_LIST T_LABELS)
    set(registered FALSE)
  endif()
  if(registered)
    add_executable(${name} ${T_SOURCES})
  else()
    add_executable(${name} EXCLUDE_FROM_ALL ${T_SOURCES})
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
                        Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    QUAVERLY_STAGE_DIR="${QUAVERLY_STAGE_DIR}"
    QUAVERLY_TEST_BIN_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  set_target_properties(${name} PROPERTIES BUILD_RPATH "${QUAVERLY_STAGE_DIR}")
  if(NOT registered)
    return()
  endif()
  set_property(DIRECTORY APPEND PROPERTY LABELS ${area} ${T_LABELS})
  if(T_WHOLE)
    if(NOT T_TIMEOUT)
      set(T_TIMEOUT 600)
    endif()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
    return()
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
                       PROPERTIES TIMEOUT 120)
endfunction()

# The fuzz targets' build modes and their helper.
include(${CMAKE_CURRENT_LIST_DIR}/QuaverlyFuzz.cmake)
