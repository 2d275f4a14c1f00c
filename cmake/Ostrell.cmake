# Helpers shared by every folder's CMakeLists.txt.

# ostrell_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>])
# One GoogleTest program; every test case becomes a CTest test. Tests run in
# the build tree with the settings store moved into the test's own folder.
function(ostrell_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} ostrell_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  ostrell_use_test_pch(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/tests
    PROPERTIES TIMEOUT 300)
  # List values (labels, environment) do not survive the discovery script, which
  # splits them at every ';'; a second include file, read after the discovered
  # tests are defined, sets them whole.
  set(labels unit ${T_LABELS})
  set(environment "OSTRELL_BIN_DIR=${OSTRELL_BIN_DIR}" "OSTRELL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  set(props ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${props}
    "if(DEFINED ${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
    "    LABELS \"${labels}\"\n"
    "    ENVIRONMENT \"${environment}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props})
endfunction()

# ostrell_use_test_pch(<target>)
# Gives a test program the tests' precompiled header (GoogleTest and the
# standard headers), made once for the whole build. A window test program
# trades it for the window layer's with the same headers added
# (ostrell_use_wx), since a target reads one.
function(ostrell_use_test_pch target)
  if(NOT TARGET ostrell_test_pch)
    add_library(ostrell_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/wx_pch_host.cpp)
    set_target_properties(ostrell_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(ostrell_test_pch PRIVATE -fPIE)
    target_link_libraries(ostrell_test_pch PRIVATE GTest::gtest GTest::gmock)
    target_precompile_headers(ostrell_test_pch PRIVATE
      $<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}/cmake/test_pch.h>)
  endif()
  set_target_properties(${target} PROPERTIES
    PRECOMPILE_HEADERS_REUSE_FROM ostrell_test_pch
    OSTRELL_TEST_PROGRAM ON)
  add_dependencies(${target} ostrell_test_pch)
endfunction()

# ostrell_add_bench(<name> SOURCES <files...> [LIBS <targets...>])
function(ostrell_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()

# ostrell_use_wx(<target>)
# Links wxWidgets (GTK 3) into a target and gives it the precompiled header of
# the window layer: a file that includes wx costs about three times as much to
# compile without it. Every target that includes a wx header calls this.
#
# The header is compiled twice for the whole build, not once per target: once
# position-independent for libraries and once for programs (the compiler
# refuses a header made with the other setting). One copy per target took
# over 200 MB each in the sanitizer build, some 16 GB in all.
function(ostrell_use_wx target)
  if(NOT TARGET ostrell_wx)
    find_package(wxWidgets 3.2 REQUIRED COMPONENTS xrc html aui adv xml net core base)
    add_library(ostrell_wx INTERFACE)
    target_include_directories(ostrell_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
    target_compile_definitions(ostrell_wx INTERFACE ${wxWidgets_DEFINITIONS})
    target_compile_options(ostrell_wx INTERFACE ${wxWidgets_CXX_FLAGS})
    target_link_libraries(ostrell_wx INTERFACE ${wxWidgets_LIBRARIES})

    add_library(ostrell_wx_pch_lib OBJECT ${PROJECT_SOURCE_DIR}/cmake/wx_pch_host.cpp)
    set_target_properties(ostrell_wx_pch_lib PROPERTIES POSITION_INDEPENDENT_CODE ON)
    add_library(ostrell_wx_pch_exe OBJECT ${PROJECT_SOURCE_DIR}/cmake/wx_pch_host.cpp)
    set_target_properties(ostrell_wx_pch_exe PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(ostrell_wx_pch_exe PRIVATE -fPIE)
    foreach(host ostrell_wx_pch_lib ostrell_wx_pch_exe)
      target_link_libraries(${host} PRIVATE ostrell_wx)
      target_precompile_headers(${host} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/wx_pch.h)
    endforeach()
    if(OSTRELL_BUILD_TESTS)
      add_library(ostrell_wx_pch_test OBJECT ${PROJECT_SOURCE_DIR}/cmake/wx_pch_host.cpp)
      set_target_properties(ostrell_wx_pch_test PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_compile_options(ostrell_wx_pch_test PRIVATE -fPIE)
      target_link_libraries(ostrell_wx_pch_test PRIVATE ostrell_wx GTest::gtest GTest::gmock)
      target_precompile_headers(ostrell_wx_pch_test PRIVATE
        $<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}/cmake/wx_test_pch.h>)
    endif()
  endif()
  target_link_libraries(${target} PRIVATE ostrell_wx)
  get_target_property(kind ${target} TYPE)
  get_target_property(is_test ${target} OSTRELL_TEST_PROGRAM)
  if(is_test)
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ostrell_wx_pch_test)
    add_dependencies(${target} ostrell_wx_pch_test)
  elseif(kind STREQUAL "EXECUTABLE")
    target_precompile_headers(${target} REUSE_FROM ostrell_wx_pch_exe)
  else()
    target_precompile_headers(${target} REUSE_FROM ostrell_wx_pch_lib)
  endif()
endfunction()

# ostrell_add_fuzz_target(<name> SOURCES <files...> [LIBS <targets...>]
#                         [DEFINITIONS <definitions...>] [SEEDS_ENV <variable>])
# A fuzz target over its entry LLVMFuzzerTestOneInput, built in every build so
# that none can stop compiling or linking unseen. With OSTRELL_FUZZ on a clang
# build it is the libFuzzer program in build/fuzz/ (the open-ended runs of the
# targets' run_fuzz.sh). Any other build (CI's) gives the same sources a main
# that replays inputs and their mutations (tests/support/fuzz/fuzz_replay.cpp)
# and adds the test <name>.seeds: the target writes its seeds (SEEDS_ENV names
# the variable its seed writer reads) and runs over them and their mutations
# for a few seconds under the build's sanitizers.
function(ostrell_add_fuzz_target name)
  cmake_parse_arguments(F "" "SEEDS_ENV" "SOURCES;LIBS;DEFINITIONS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_compile_definitions(${name} PRIVATE ${F_DEFINITIONS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  if(OSTRELL_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    return()
  endif()
  target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/fuzz/fuzz_replay.cpp)
  if(NOT OSTRELL_BUILD_TESTS)
    return()
  endif()
  add_test(NAME ${name}.seeds
           COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${name}> -DSEEDS_ENV=${F_SEEDS_ENV}
                   -DSEEDS=${CMAKE_CURRENT_BINARY_DIR}/${name}-seeds -DSECONDS=3
                   -P ${PROJECT_SOURCE_DIR}/tests/support/fuzz/run_seeds.cmake
           WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  set_tests_properties(${name}.seeds PROPERTIES LABELS "unit;fuzz" TIMEOUT 300
    ENVIRONMENT "OSTRELL_BIN_DIR=${OSTRELL_BIN_DIR};OSTRELL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
