# Sanitizer builds of the native tree: -DTAMBRIL_SANITIZE="address;undefined" compiles and
# links every target with those sanitizers. The first report ends the program with SIGABRT,
# never with an exit status of its own: tambril-check's 1 and 2 mean something, and a test
# must not read a sanitizer's exit as a verdict.
set(TAMBRIL_SANITIZE "" CACHE STRING "sanitizers for every target, e.g. address;undefined (native builds only)")

# What a test in a sanitizer build runs with (ctest's ENVIRONMENT property); empty otherwise.
set(TAMBRIL_SANITIZER_ENVIRONMENT "")

if(TAMBRIL_SANITIZE)
  if(CMAKE_CROSSCOMPILING)
    message(FATAL_ERROR "TAMBRIL_SANITIZE is for native builds; the cross toolchain has no sanitizer runtimes")
  endif()
  list(JOIN TAMBRIL_SANITIZE "," sanitizers)
  # No recovery: a report that lets the program go on can end in a passing test.
  # Frame pointers give whole stacks in reports from optimised code.
  add_compile_options(-fsanitize=${sanitizers} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${sanitizers})
  set(TAMBRIL_SANITIZER_ENVIRONMENT
    "ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
    "UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1"
    "TAMBRIL_SANITIZE=${sanitizers}")
endif()

# Gives every test registered so far in the calling folder the sanitizer environment.
# Call it after the folder's last add_test.
function(tambril_sanitize_tests)
  if(NOT TAMBRIL_SANITIZER_ENVIRONMENT)
    return()
  endif()
  get_property(tests DIRECTORY PROPERTY TESTS)
  if(tests)
    set_property(TEST ${tests} APPEND PROPERTY ENVIRONMENT ${TAMBRIL_SANITIZER_ENVIRONMENT})
  endif()
endfunction()
