# Run by CTest before the tests (see ostrell_add_test): lists the cases of one
# GoogleTest program and writes a CTest file that runs them in groups, each
# group one process. A case costs a fraction of its program's start and exit
# under the sanitizers (the window programs' toolkit start, the leak check at
# exit), so a process per case spent most of the suite's time starting.
#
# A group holds the cases of one test suite, at most GROUP_SIZE of them, under
# the name "<suite>.*" ("<suite>.*/<n>" when a suite takes several groups).
# Cases that match SOLO (a regular expression over "<suite>.<case>") run alone
# under their own name, for the properties set on them by name (RUN_SERIAL for
# those that type and click).

function(ostrell_gtest_groups)
  cmake_parse_arguments(G "" "PROGRAM;WORKDIR;CTEST_FILE;LIST_VAR;SOLO;GROUP_SIZE;TIMEOUT;FILTER;SUFFIX" "" ${ARGN})
  if(G_FILTER)
    set(filter "--gtest_filter=${G_FILTER}")
  else()
    set(filter)
  endif()
  execute_process(
    COMMAND "${G_PROGRAM}" --gtest_list_tests ${filter}
    WORKING_DIRECTORY "${G_WORKDIR}"
    TIMEOUT 120
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the cases of ${G_PROGRAM} failed (${result}):\n${output}\n${errors}")
  endif()

  # Case and suite names are C identifiers with '/' and digits for the
  # parameterised ones, so neither brackets nor semicolons need escaping; a
  # parameter's printed value follows a '#', which is dropped.
  string(REPLACE ";" "" output "${output}")
  string(REPLACE "\n" ";" lines "${output}")
  set(suites)
  set(suite "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " *#.*$" "" line "${line}")
    if(line STREQUAL "")
      continue()
    endif()
    if(line MATCHES "^  +(.+)$")
      if(suite STREQUAL "")
        continue()
      endif()
      set(case "${CMAKE_MATCH_1}")
      string(MAKE_C_IDENTIFIER "${suite}" key)
      list(APPEND cases_${key} "${case}")
    elseif(line MATCHES "^([^ ].*)\\.$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
    else()
      # A line of the program's own output (a start-up message), not a case.
      set(suite "")
    endif()
  endforeach()

  set(solo "${G_SOLO}")
  set(script "")
  set(names)
  foreach(suite IN LISTS suites)
    string(MAKE_C_IDENTIFIER "${suite}" key)
    set(grouped)
    foreach(case IN LISTS cases_${key})
      set(full "${suite}.${case}")
      if(full MATCHES "(^|[./])DISABLED_")
        # Listed as CTest lists a disabled test, and never run in a group.
        string(APPEND script
          "add_test([==[${full}${G_SUFFIX}]==] [==[${G_PROGRAM}]==] [==[--gtest_filter=${full}]==])\n"
          "set_tests_properties([==[${full}${G_SUFFIX}]==] PROPERTIES DISABLED TRUE)\n")
        list(APPEND names "${full}${G_SUFFIX}")
      elseif(solo AND full MATCHES "${solo}")
        set(name "${full}${G_SUFFIX}")
        string(APPEND script
          "add_test([==[${name}]==] [==[${G_PROGRAM}]==] [==[--gtest_filter=${full}]==] --gtest_also_run_disabled_tests)\n"
          "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${G_WORKDIR}]==]"
          " TIMEOUT ${G_TIMEOUT} SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
        list(APPEND names "${name}")
      else()
        list(APPEND grouped "${full}")
      endif()
    endforeach()
    list(LENGTH grouped count)
    if(count EQUAL 0)
      continue()
    endif()
    # Groups of even size, none over GROUP_SIZE.
    math(EXPR parts "(${count} + ${G_GROUP_SIZE} - 1) / ${G_GROUP_SIZE}")
    math(EXPR per "(${count} + ${parts} - 1) / ${parts}")
    set(part 1)
    while(grouped)
      list(LENGTH grouped left)
      if(left LESS per)
        set(take ${left})
      else()
        set(take ${per})
      endif()
      list(SUBLIST grouped 0 ${take} members)
      if(take EQUAL left)
        set(grouped)
      else()
        list(SUBLIST grouped ${take} -1 grouped)
      endif()
      if(parts EQUAL 1)
        set(name "${suite}.*${G_SUFFIX}")
      else()
        set(name "${suite}.*/${part}${G_SUFFIX}")
      endif()
      list(JOIN members ":" case_filter)
      # One case alone keeps the old meaning of a skip: the test is reported
      # skipped. In a group a skipped case must not hide a failed one, so
      # there the group passes or fails on its cases' results alone.
      if(take EQUAL 1)
        set(skip " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
      else()
        set(skip "")
      endif()
      math(EXPR timeout "${G_TIMEOUT} + 30 * (${take} - 1)")
      string(APPEND script
        "add_test([==[${name}]==] [==[${G_PROGRAM}]==] [==[--gtest_filter=${case_filter}]==] --gtest_also_run_disabled_tests)\n"
        "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${G_WORKDIR}]==]"
        " TIMEOUT ${timeout}${skip})\n")
      list(APPEND names "${name}")
      math(EXPR part "${part} + 1")
    endwhile()
  endforeach()
  list(JOIN names "]==] [==[" quoted)
  string(APPEND script "set(${G_LIST_VAR} [==[${quoted}]==])\n")
  file(WRITE "${G_CTEST_FILE}" "${script}")
endfunction()
