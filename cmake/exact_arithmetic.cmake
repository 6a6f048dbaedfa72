# Doubles in this project are IEEE doubles, each product and sum rounded on its own.
# A fused multiply-add or an 80-bit intermediate moves pixels that lie exactly on a bound.
add_compile_options(-ffp-contract=off)

if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  # Baseline for everything in the 32-bit build: the oldest CPU the host runs on (no SSE2),
  # and no trust in the caller's stack alignment: 32-bit Windows promises only 4 bytes.
  add_compile_options(-march=i686 -mtune=generic -mincoming-stack-boundary=2)
  set(TAMBRIL_FLAGS_SSE2_DOUBLE -msse2 -mfpmath=sse)
  set(TAMBRIL_FLAGS_X87 -mfpmath=387)
else()
  set(TAMBRIL_FLAGS_SSE2_DOUBLE -msse2 -mfpmath=sse)
  # x86-64 keeps SSE for its calling convention; doubles can still be computed on the x87.
  set(TAMBRIL_FLAGS_X87 -mfpmath=387)
endif()
set(TAMBRIL_FLAGS_AVX2 -mavx2)
# F, BW and VL only. AVX-512F brings fused multiply-adds of its own: -ffp-contract=off above
# keeps the compiler from using them, and the instruction-set test checks the object.
set(TAMBRIL_FLAGS_AVX512 -mavx512f -mavx512bw -mavx512vl)

# Compile the given sources with only the given instruction-set flags on top of the baseline.
function(tambril_source_flags)
  cmake_parse_arguments(ARG "" "" "SOURCES;FLAGS" ${ARGN})
  set_source_files_properties(${ARG_SOURCES} PROPERTIES COMPILE_OPTIONS "${ARG_FLAGS}")
endfunction()
