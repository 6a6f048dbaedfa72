# Tests of Windows programs run under Wine, in prefixes of this build folder's own. Each
# prefix is made once, by a fixture its tests require: when Wine cannot start, that fixture
# fails and the tests that need it are reported as not run, never as passed.
set(TAMBRIL_WINE_RUN ${PROJECT_SOURCE_DIR}/scripts/wine_run.sh)
set(TAMBRIL_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
# Programs under the emulator (QEMU_CPU) get a prefix and a Wine server of their own, and
# run one at a time.
set(TAMBRIL_WINEPREFIX_EMULATED ${CMAKE_BINARY_DIR}/wineprefix-emulated)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TAMBRIL_WINE_RUN})

add_test(NAME wine_prefix COMMAND ${TAMBRIL_WINE_RUN} wineboot --init)
set_tests_properties(wine_prefix PROPERTIES
  FIXTURES_SETUP wine ENVIRONMENT "WINEPREFIX=${TAMBRIL_WINEPREFIX}" TIMEOUT 600)
add_test(NAME wine_prefix_emulated COMMAND ${TAMBRIL_WINE_RUN} wineboot --init)
set_tests_properties(wine_prefix_emulated PROPERTIES
  FIXTURES_SETUP wine_emulated RESOURCE_LOCK wine_emulated TIMEOUT 600
  ENVIRONMENT "WINEPREFIX=${TAMBRIL_WINEPREFIX_EMULATED};QEMU_CPU=max")

# tambril_wine_test(NAME name COMMAND target-or-program args... [QEMU_CPU model] [SUMMARY])
# QEMU_CPU shows the program that CPU model. SUMMARY: the program ends with the line
# "N passed, N failed", and the test passes only on that line with none failed (a Wine that
# dies on the way can still exit with 0).
function(tambril_wine_test)
  cmake_parse_arguments(ARG "SUMMARY" "NAME;QEMU_CPU;TIMEOUT" "COMMAND" ${ARGN})
  add_test(NAME ${ARG_NAME} COMMAND ${ARG_COMMAND})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 900)
  endif()
  if(ARG_QEMU_CPU)
    set_tests_properties(${ARG_NAME} PROPERTIES
      FIXTURES_REQUIRED wine_emulated RESOURCE_LOCK wine_emulated
      ENVIRONMENT "WINEPREFIX=${TAMBRIL_WINEPREFIX_EMULATED};QEMU_CPU=${ARG_QEMU_CPU}")
  else()
    set_tests_properties(${ARG_NAME} PROPERTIES
      FIXTURES_REQUIRED wine ENVIRONMENT "WINEPREFIX=${TAMBRIL_WINEPREFIX}")
  endif()
  set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  if(ARG_SUMMARY)
    set_tests_properties(${ARG_NAME} PROPERTIES
      PASS_REGULAR_EXPRESSION "(^|\n)[1-9][0-9]* passed, 0 failed"
      FAIL_REGULAR_EXPRESSION "(^|\n)FAIL")
  endif()
endfunction()
