# Helpers shared by every folder's CMakeLists.txt.

# ostrell_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>]
#                  [SOLO <regex>])
# One GoogleTest program. Its cases run in groups, one process a group (at
# most OSTRELL_TEST_GROUP cases of one test suite, named "<suite>.*"), listed
# before each test run by cmake/gtest_groups.cmake. Cases whose
# "<suite>.<case>" matches SOLO run alone under that name, for properties set
# on them by name. Tests run in the build tree with the settings store moved
# into the test's own folder.
set(OSTRELL_TEST_GROUP 20 CACHE STRING "Most test cases of one suite run in one process")
function(ostrell_add_test name)
  cmake_parse_arguments(T "" "SOLO" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} ostrell_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  ostrell_use_test_pch(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  ostrell_register_test_groups(${name} "${T_SOLO}" ${name}_TESTS "" "" 300)
  # List values (labels, environment) do not survive the discovery script, which
  # splits them at every ';'; a second include file, read after the discovered
  # tests are defined, sets them whole.
  set(labels unit ${T_LABELS})
  set(environment "OSTRELL_BIN_DIR=${OSTRELL_BIN_DIR}" "OSTRELL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  # The address sanitizer's guess at the bounds of a loaded library's
  # thread-local block reads the allocator's header as bounds now and then, and
  # the leak check at exit dies on them (see platform/ui/lsan_suppressions.cpp,
  # which the window programs link); the headless programs load the same
  # libraries. Appended to the options the run gives, which a plain
  # ENVIRONMENT entry would replace.
  set(modification "")
  if(OSTRELL_SANITIZE)
    set(modification "    ENVIRONMENT_MODIFICATION \"ASAN_OPTIONS=string_append::intercept_tls_get_addr=0\"\n")
  endif()
  set(props ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${props}
    "if(DEFINED ${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
    "    LABELS \"${labels}\"\n"
    "    ENVIRONMENT \"${environment}\"\n"
    "${modification}"
    "  )\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props})
endfunction()

# ostrell_register_test_groups(<target> <solo regex> <list variable> <filter> <suffix> <timeout>)
# Has CTest list the program's cases before the tests run, as
# gtest_discover_tests does in its PRE_TEST mode, and add them in groups.
function(ostrell_register_test_groups target solo list_var filter suffix timeout)
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${target}${suffix}_groups.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}${suffix}_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"if(EXISTS [==[$<TARGET_FILE:${target}>]==])
  if(NOT EXISTS [==[${ctest_file}]==] OR
     NOT [==[${ctest_file}]==] IS_NEWER_THAN [==[$<TARGET_FILE:${target}>]==] OR
     NOT [==[${ctest_file}]==] IS_NEWER_THAN \${CMAKE_CURRENT_LIST_FILE})
    include([==[${PROJECT_SOURCE_DIR}/cmake/gtest_groups.cmake]==])
    ostrell_gtest_groups(PROGRAM [==[$<TARGET_FILE:${target}>]==]
      WORKDIR [==[${PROJECT_BINARY_DIR}/tests]==]
      CTEST_FILE [==[${ctest_file}]==]
      LIST_VAR ${list_var}
      SOLO [==[${solo}]==]
      FILTER [==[${filter}]==]
      SUFFIX [==[${suffix}]==]
      GROUP_SIZE ${OSTRELL_TEST_GROUP}
      TIMEOUT ${timeout})
  endif()
  include([==[${ctest_file}]==])
else()
  add_test(${target}${suffix}_NOT_BUILT ${target}${suffix}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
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
#                         [COVERED <files...> COVERED_BY <targets...>]
#                         [DEFINITIONS <definitions...>] [SEEDS_ENV <variable>])
# A fuzz target over its entry LLVMFuzzerTestOneInput, built in every build so
# that none can stop compiling or linking unseen. With OSTRELL_FUZZ on a clang
# build it is the libFuzzer program in build/fuzz/ (the open-ended runs of the
# targets' run_fuzz.sh). Any other build (CI's) gives the same sources a main
# that replays inputs and their mutations (tests/support/fuzz/fuzz_replay.cpp)
# and adds the test <name>.seeds: the target writes its seeds (SEEDS_ENV names
# the variable its seed writer reads) and runs over them and their mutations
# for a few seconds under the build's sanitizers.
# COVERED names the library sources the fuzzer instruments for its coverage:
# the libFuzzer program compiles them into itself. Every other build links the
# libraries that hold them (COVERED_BY), compiled once with the same flags, so
# that a build from an empty cache does not compile them twice.
function(ostrell_add_fuzz_target name)
  cmake_parse_arguments(F "" "SEEDS_ENV" "SOURCES;LIBS;DEFINITIONS;COVERED;COVERED_BY" ${ARGN})
  set(fuzzing OFF)
  if(OSTRELL_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(fuzzing ON)
  endif()
  if(fuzzing)
    add_executable(${name} ${F_SOURCES} ${F_COVERED})
  else()
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_COVERED_BY})
  endif()
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_compile_definitions(${name} PRIVATE ${F_DEFINITIONS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  if(fuzzing)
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

# Unity batches: a target's C++ sources are compiled a few at a time, each
# batch one translation unit that includes them. Test files repeat the same
# inline and template code (fixtures, hook tables, the archive model), and a
# batch generates it once: three window-test files cost 28 CPU-s together
# against 61 CPU-s apart. The batch files include their sources by their path
# from the top of the tree, never an absolute one, so a clone in another
# folder hits the compiler cache. -DOSTRELL_UNITY=OFF compiles file by file.
option(OSTRELL_UNITY "Compile the C++ sources of each target in batches" ON)
set(OSTRELL_UNITY_BATCH 6 CACHE STRING "C++ sources in one unity batch")

# ostrell_unity(<target>): replaces the target's C++ sources under the source
# tree by batches of OSTRELL_UNITY_BATCH (or the target's property
# OSTRELL_UNITY_BATCH). Generated sources and generator expressions stay as
# they are.
function(ostrell_unity target)
  get_target_property(type ${target} TYPE)
  get_target_property(imported ${target} IMPORTED)
  if(imported OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(srcdir ${target} SOURCE_DIR)
  get_target_property(bindir ${target} BINARY_DIR)
  get_target_property(size ${target} OSTRELL_UNITY_BATCH)
  if(NOT size)
    set(size ${OSTRELL_UNITY_BATCH})
  endif()
  set(batchable)
  set(rest)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\$<" OR NOT source MATCHES "\\.(cpp|cc|cxx)$")
      list(APPEND rest ${source})
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${srcdir} NORMALIZE OUTPUT_VARIABLE absolute)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${absolute} NORMALIZE in_tree)
    cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${absolute} NORMALIZE in_build)
    if(in_tree AND NOT in_build)
      cmake_path(RELATIVE_PATH absolute BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE relative)
    else()
      set(relative "")
    endif()
    # A file from another folder built into the target (a library's parser in
    # a fuzz entry, the shared fuzz replay) keeps to itself.
    cmake_path(IS_PREFIX srcdir ${absolute} NORMALIZE own)
    # A file that another target compiles too, and links beside this library,
    # keeps to itself: in a batch its archive member would bring in its
    # neighbours' definitions and clash with that target's own copy.
    get_source_file_property(alone ${absolute} DIRECTORY ${srcdir} OSTRELL_UNITY_ALONE)
    if(own AND NOT alone AND relative MATCHES "${OSTRELL_UNITY_PATTERN}")
      list(APPEND batchable ${relative})
    else()
      list(APPEND rest ${source})
    endif()
  endforeach()
  list(LENGTH batchable count)
  if(count LESS 2 OR size LESS 2)
    return()
  endif()
  set(batches)
  set(index 0)
  while(batchable)
    list(LENGTH batchable left)
    if(left LESS size)
      set(take ${left})
    else()
      set(take ${size})
    endif()
    list(SUBLIST batchable 0 ${take} members)
    list(REMOVE_AT batchable 0)
    if(take GREATER 1)
      math(EXPR last "${take} - 1")
      foreach(i RANGE 1 ${last})
        list(REMOVE_AT batchable 0)
      endforeach()
    endif()
    if(take EQUAL 1)
      list(APPEND batches ${PROJECT_SOURCE_DIR}/${members})
    else()
      set(content "/* Unity batch of ${target}, made by CMake. */\n")
      foreach(member IN LISTS members)
        string(APPEND content "#include \"${member}\"\n")
      endforeach()
      set(file ${bindir}/${target}.unity/batch_${index}.cpp)
      file(CONFIGURE OUTPUT ${file} CONTENT "${content}")
      # The members are included, so the compiler takes them for headers and
      # warns of a class with a file-local member type, which in a source file
      # of its own is what it should be.
      set_source_files_properties(${file} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
      list(APPEND batches ${file})
    endif()
    math(EXPR index "${index} + 1")
  endwhile()
  set_property(TARGET ${target} PROPERTY SOURCES ${rest} ${batches})
endfunction()

# The folders whose libraries compile in batches too, each with the folders
# under it. A library's files are batched only once their file-local names are
# specific enough not to clash with a neighbour's in one translation unit: the
# client's expression engine still defines the same file-local helpers file
# by file.
set(OSTRELL_UNITY_LIBRARY_FOLDERS
  outside tav/cs/codec tav/cs/opt tav/cs/os tav/cs/rt
  tav/cs/api tav/cs/local
  platform/com platform/dde platform/gdi platform/mapi platform/os platform/print platform/registry platform/sspi
  platform/ui
  tav/gui/widgets tav/gui/env tav/gui/notes tav/gui/print tav/gui/frame tav/gui/folder tav/gui/dde
  tav/gui/tools tav/gui/mastering tav/gui/app
  tav/gui/engines/afp tav/gui/engines/image tav/gui/engines/pdf
  tav/cs/wire tav/cs/admin tav/cs/uconv
  tav/admin afpviewer pdfindex mastering docsearch
  tav/gui/view tav/gui/engines/line tav/ole)
list(TRANSFORM OSTRELL_UNITY_LIBRARY_FOLDERS APPEND "/" OUTPUT_VARIABLE OSTRELL_UNITY_PATTERN)
list(PREPEND OSTRELL_UNITY_PATTERN tests/ bench/)
list(TRANSFORM OSTRELL_UNITY_PATTERN PREPEND "^")
list(JOIN OSTRELL_UNITY_PATTERN "|" OSTRELL_UNITY_PATTERN)

# ostrell_unity_all(): the files of the tests and benchmarks, and of the
# library folders above, in every target, once all folders are read. The test files repeat the
# same fixtures and inline code; a library's files share their own headers.
function(ostrell_unity_all)
  if(NOT OSTRELL_UNITY)
    return()
  endif()
  set(pending ${PROJECT_SOURCE_DIR})
  while(pending)
    list(POP_FRONT pending dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      ostrell_unity(${target})
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${subdirs})
  endwhile()
endfunction()
