# The test <target>.seeds of ostrell_add_fuzz_target: the target writes its
# seeds into SEEDS (through the variable SEEDS_ENV names, when it has one),
# then runs over them and their mutations for SECONDS.
#   cmake -DPROGRAM=... -DSEEDS=... [-DSEEDS_ENV=...] -DSECONDS=... -P run_seeds.cmake
file(REMOVE_RECURSE ${SEEDS})
file(MAKE_DIRECTORY ${SEEDS})
if(SEEDS_ENV)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${SEEDS_ENV}=${SEEDS} ${PROGRAM} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} could not write its seeds: ${rc}")
  endif()
  file(GLOB written ${SEEDS}/*)
  if(NOT written)
    message(FATAL_ERROR "${PROGRAM} wrote no seeds")
  endif()
endif()
execute_process(COMMAND ${PROGRAM} -max_total_time=${SECONDS} ${SEEDS} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed on its seeds or their mutations: ${rc}")
endif()
