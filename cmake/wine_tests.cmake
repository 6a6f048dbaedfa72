# Tests of Windows programs run under Wine, in a prefix of this build folder's own. The
# prefix is made once, by a fixture every Wine test requires: when Wine cannot start, that
# fixture fails and every Wine test is reported as not run, never as passed.
set(TAMBRIL_WINE_RUN ${PROJECT_SOURCE_DIR}/scripts/wine_run.sh)
set(TAMBRIL_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TAMBRIL_WINE_RUN})

add_test(NAME wine_prefix COMMAND ${TAMBRIL_WINE_RUN} wineboot --init)
set_tests_properties(wine_prefix PROPERTIES
  FIXTURES_SETUP wine ENVIRONMENT "WINEPREFIX=${TAMBRIL_WINEPREFIX}" TIMEOUT 600)

# tambril_wine_test(NAME name COMMAND target-or-program args... [QEMU_CPU model])
# With QEMU_CPU, the emulator under Wine shows the program that CPU model.
function(tambril_wine_test)
  cmake_parse_arguments(ARG "" "NAME;QEMU_CPU;TIMEOUT" "COMMAND" ${ARGN})
  add_test(NAME ${ARG_NAME} COMMAND ${ARG_COMMAND})
  set(env "WINEPREFIX=${TAMBRIL_WINEPREFIX}")
  if(ARG_QEMU_CPU)
    list(APPEND env "QEMU_CPU=${ARG_QEMU_CPU}")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set_tests_properties(${ARG_NAME} PROPERTIES
    FIXTURES_REQUIRED wine ENVIRONMENT "${env}" TIMEOUT ${ARG_TIMEOUT})
endfunction()
