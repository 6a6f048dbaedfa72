# Tests of Windows programs run under Wine, in prefixes of this build folder's own. Each
# prefix is made once, by a fixture its tests require: when Wine cannot start, that fixture
# fails and the tests that need it are reported as not run, never as passed.
set(TAMBRIL_WINE_RUN ${PROJECT_SOURCE_DIR}/scripts/wine_run.sh)
set(TAMBRIL_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
# Programs under the emulator (QEMU_CPU) get a prefix and a Wine server of their own, and
# run one at a time. Their prefix is made (and brought up to date) by Wine on this machine's
# own CPU: Wine's set-up programs can deadlock under the emulator, the tests themselves do not.
set(TAMBRIL_WINEPREFIX_EMULATED ${CMAKE_BINARY_DIR}/wineprefix-emulated)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TAMBRIL_WINE_RUN})

foreach(kind IN ITEMS native emulated)
  if(kind STREQUAL "native")
    set(name wine_prefix)
    set(fixture wine)
    set(prefix ${TAMBRIL_WINEPREFIX})
  else()
    set(name wine_prefix_emulated)
    set(fixture wine_emulated)
    set(prefix ${TAMBRIL_WINEPREFIX_EMULATED})
  endif()
  add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine_prefix.sh start)
  add_test(NAME ${name}_stop COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine_prefix.sh stop)
  set_tests_properties(${name} PROPERTIES FIXTURES_SETUP ${fixture} TIMEOUT 600 RESOURCE_LOCK wine_set_up
    ENVIRONMENT "WINEPREFIX=${prefix}")
  set_tests_properties(${name}_stop PROPERTIES FIXTURES_CLEANUP ${fixture} TIMEOUT 120
    ENVIRONMENT "WINEPREFIX=${prefix}")
endforeach()

# tambril_wine_test(NAME name COMMAND target-or-program args... [QEMU_CPU model] [SUMMARY]
#                   [TIMEOUT seconds])
# QEMU_CPU shows the program that CPU model. The run goes through scripts/wine_verdict.sh,
# and ctest judges by its exit status alone: 0 passes, 77 is a skip (an emulated run that
# printed nothing and never ended: Wine's start-up stalled), anything else fails, the last
# line of the output saying why. SUMMARY: the program must also print "N passed, 0 failed"
# (N >= 1) and no line reporting a failure: exiting with 0 alone proves little when
# Wine can die on the way. A target is run by wine_run.sh; any other program (a script that
# calls wine_run.sh itself) by wine_verdict.sh directly.
function(tambril_wine_test)
  cmake_parse_arguments(ARG "SUMMARY" "NAME;QEMU_CPU;TIMEOUT" "COMMAND" ${ARGN})
  list(POP_FRONT ARG_COMMAND program)
  if(TARGET ${program})
    if(ARG_SUMMARY)
      set(verdict --verdict=summary)
    else()
      set(verdict --verdict)
    endif()
    add_test(NAME ${ARG_NAME}
      COMMAND ${TAMBRIL_WINE_RUN} ${verdict} $<TARGET_FILE:${program}> ${ARG_COMMAND})
  else()
    if(ARG_SUMMARY)
      set(verdict --summary)
    else()
      set(verdict "")
    endif()
    add_test(NAME ${ARG_NAME}
      COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine_verdict.sh ${verdict} -- ${program} ${ARG_COMMAND})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  if(ARG_QEMU_CPU)
    set_tests_properties(${ARG_NAME} PROPERTIES
      FIXTURES_REQUIRED wine_emulated RESOURCE_LOCK wine_emulated
      ENVIRONMENT "WINEPREFIX=${TAMBRIL_WINEPREFIX_EMULATED};QEMU_CPU=${ARG_QEMU_CPU}")
  else()
    set_tests_properties(${ARG_NAME} PROPERTIES
      FIXTURES_REQUIRED wine ENVIRONMENT "WINEPREFIX=${TAMBRIL_WINEPREFIX}")
  endif()
  # The emulated limit (TAMBRIL_EMULATED_ATTEMPT_SECONDS, 150 s) and the clean-up after a stall
  # fit well inside TIMEOUT; ctest's TIMEOUT is the only limit on runs at this CPU.
  set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT ${ARG_TIMEOUT} SKIP_RETURN_CODE 77)
endfunction()
