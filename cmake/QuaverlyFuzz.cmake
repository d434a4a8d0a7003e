# The fuzz targets of fuzz/: each drives parsers of outside input through LLVMFuzzerTestOneInput.
#
# QUAVERLY_FUZZ=ON (clang only; fuzz/run sets it together with the AddressSanitizer and
# UndefinedBehaviorSanitizer build, in build/libfuzzer) instruments the whole build for libFuzzer
# and links every target with libFuzzer's main as <that build>/fuzz/fuzz_<name>. Otherwise every
# target is linked with a small replay main; in the sanitizer builds it is registered as the
# ctest test fuzz_<name> (label "fuzz"), which runs the target's seed corpus and its regression
# inputs once: the crashes fuzzing found stay fixed.
option(QUAVERLY_FUZZ "Build the fuzz targets for libFuzzer (clang)" OFF)
if(QUAVERLY_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QUAVERLY_FUZZ needs clang: -DCMAKE_C_COMPILER=clang-14 "
                        "-DCMAKE_CXX_COMPILER=clang++-14")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

set(QUAVERLY_FUZZ_DIR "${PROJECT_SOURCE_DIR}/fuzz")

# quaverly_fuzz_target(NAME SOURCES a.cpp ... LIBS x y ...): fuzz/targets/<room>/NAME.cpp and the
# given sources, linked with the fuzz support objects and the libraries.
function(quaverly_fuzz_target name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  file(GLOB target_source "${QUAVERLY_FUZZ_DIR}/targets/*/${name}.cpp")
  if(NOT target_source)
    message(FATAL_ERROR "no fuzz/targets/<room>/${name}.cpp")
  endif()
  set(sources ${target_source} ${F_SOURCES})
  if(QUAVERLY_FUZZ)
    set(exe fuzz_${name})
    add_executable(${exe} ${sources})
    target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
    add_dependencies(fuzz_targets ${exe})
  else()
    set(exe fuzz_replay_${name})
    # The replays run in the sanitizer builds (where a fault shows); builds without sanitizers
    # and builds that register only one label's tests (the ThreadSanitizer build) leave them out.
    set(registered TRUE)
    if(NOT QUAVERLY_SANITIZE OR
       (QUAVERLY_TEST_LABEL AND NOT QUAVERLY_TEST_LABEL STREQUAL "fuzz"))
      set(registered FALSE)
    endif()
    if(registered)
      add_executable(${exe} ${sources} "${QUAVERLY_FUZZ_DIR}/support/replay_main.cpp")
      add_test(NAME fuzz_${name}
               COMMAND ${exe} "${QUAVERLY_FUZZ_DIR}/corpus/${name}"
                       "${QUAVERLY_FUZZ_DIR}/regressions/${name}"
               WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
      set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz TIMEOUT 300)
    else()
      add_executable(${exe} EXCLUDE_FROM_ALL ${sources}
                     "${QUAVERLY_FUZZ_DIR}/support/replay_main.cpp")
    endif()
  endif()
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${exe} PRIVATE qv_fuzz_support ${F_LIBS})
  set_target_properties(${exe} PROPERTIES BUILD_RPATH "${QUAVERLY_STAGE_DIR}")
endfunction()
