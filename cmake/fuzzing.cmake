# libFuzzer targets, built with clang (libFuzzer comes with it) beside a GCC build.
#
# The sources of the libraries a fuzzer needs are compiled once more with clang, each with
# the options its library and its own file have in this build: the instruction-set flags
# that tambril_source_flags gives a file stay with that file alone, as in the product.
find_program(TAMBRIL_CLANGXX NAMES clang++-14 clang++ REQUIRED)

set(TAMBRIL_FUZZ_FLAGS -std=c++20 -g -O1 -fsanitize=address,undefined -fno-sanitize-recover=all
  -fno-omit-frame-pointer -I${PROJECT_SOURCE_DIR})

# One object per source of the LIBRARIES, instrumented for coverage; their paths go to
# OUT_VAR. Call once per set of libraries, then tambril_clang_fuzzer for each target.
function(tambril_clang_fuzz_objects OUT_VAR)
  cmake_parse_arguments(ARG "" "" "LIBRARIES" ${ARGN})
  set(objects)
  foreach(library ${ARG_LIBRARIES})
    get_target_property(folder ${library} SOURCE_DIR)
    get_target_property(sources ${library} SOURCES)
    get_target_property(options ${library} COMPILE_OPTIONS)  # the folder's, then the target's
    get_target_property(definitions ${library} COMPILE_DEFINITIONS)
    get_directory_property(folder_definitions DIRECTORY ${folder} COMPILE_DEFINITIONS)
    set(flags)
    foreach(option ${options})
      list(APPEND flags ${option})
    endforeach()
    foreach(definition ${folder_definitions} ${definitions})
      if(definition)
        list(APPEND flags -D${definition})
      endif()
    endforeach()
    foreach(source ${sources})
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${folder})
      get_source_file_property(own ${path} DIRECTORY ${folder} COMPILE_OPTIONS)
      if(NOT own)
        set(own)
      endif()
      # clang has no x87 doubles on x86-64. The x87 row runs only on CPUs without SSE2,
      # which cannot run this build anyway.
      list(REMOVE_ITEM own -mfpmath=387)
      file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR} ${path})
      set(object ${CMAKE_CURRENT_BINARY_DIR}/fuzz_objects/${name}.o)
      add_custom_command(OUTPUT ${object}
        COMMAND ${TAMBRIL_CLANGXX} ${TAMBRIL_FUZZ_FLAGS} -fsanitize=fuzzer-no-link ${flags} ${own}
                -MD -MF ${object}.d -c ${path} -o ${object}
        DEPENDS ${path}
        DEPFILE ${object}.d
        COMMENT "Building ${name} with clang for the fuzz targets"
        VERBATIM)
      list(APPEND objects ${object})
    endforeach()
  endforeach()
  set(${OUT_VAR} ${objects} PARENT_SCOPE)
endfunction()

# A fuzz target: ENTRY (the file with LLVMFuzzerTestOneInput) linked with OBJECTS and LINK
# (further libraries, as linker arguments). Built with the project; the program is
# ${CMAKE_CURRENT_BINARY_DIR}/NAME.
function(tambril_clang_fuzzer NAME)
  cmake_parse_arguments(ARG "" "ENTRY" "OBJECTS;LINK" ${ARGN})
  get_filename_component(entry ${ARG_ENTRY} ABSOLUTE)
  set(program ${CMAKE_CURRENT_BINARY_DIR}/${NAME})
  add_custom_command(OUTPUT ${program}
    COMMAND ${TAMBRIL_CLANGXX} ${TAMBRIL_FUZZ_FLAGS} -fsanitize=fuzzer -Wall -Wextra
            -MD -MF ${program}.d ${entry} ${ARG_OBJECTS} ${ARG_LINK} -o ${program}
    DEPENDS ${entry} ${ARG_OBJECTS}
    DEPFILE ${program}.d
    COMMENT "Building the fuzz target ${NAME} with clang"
    VERBATIM)
  add_custom_target(${NAME}_target ALL DEPENDS ${program})
endfunction()
