# The differential test cross-built and run under Wine: on this machine's CPU, and once per
# CPU model the emulator can show, each checking that dispatch picks the row that CPU should
# get. Built at baseline flags and linked statically: it must start on a CPU without SSE2
# and on a Windows without compiler runtime DLLs.
add_executable(clip_paths_test ${CMAKE_CURRENT_LIST_DIR}/clip_paths_test.cpp)
target_link_libraries(clip_paths_test PRIVATE tambril_clip)
target_link_options(clip_paths_test PRIVATE -static)

tambril_wine_test(NAME clip_paths_test_win32 COMMAND clip_paths_test SUMMARY)
# CPU model and the row dispatch must pick there.
foreach(cpu_best IN ITEMS "max:avx2" "Nehalem:sse2" "Conroe:sse2" "qemu32:sse2" "pentium3:x87")
  string(REPLACE ":" ";" parts ${cpu_best})
  list(GET parts 0 cpu)
  list(GET parts 1 best)
  tambril_wine_test(NAME clip_paths_test_cpu_${cpu}
    COMMAND clip_paths_test --expect-best ${best} QEMU_CPU ${cpu} SUMMARY)
endforeach()

# Dispatch is only as safe as the instruction sets in each object file.
add_test(NAME clip_instruction_sets
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/instruction_sets_test.sh ${CMAKE_OBJDUMP} "$<TARGET_OBJECTS:tambril_clip>"
          "$<TARGET_OBJECTS:clip_paths_test>"
  COMMAND_EXPAND_LISTS)

# The vector rows' hot loops keep to the eight vector registers of the 32-bit build.
add_test(NAME clip_hot_loops
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/hot_loops_test.sh ${CMAKE_OBJDUMP} "$<TARGET_OBJECTS:tambril_clip>"
  COMMAND_EXPAND_LISTS)
