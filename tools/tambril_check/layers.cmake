# Which layer of tambril-check may include which: each folder's files include only their
# own folder's headers and those of the layers it builds on. Run as a script by the build
# (cmake -DROOT=tools/tambril_check -DSTAMP=file -P layers.cmake): any include against the
# direction stops the build, naming the file, the line and what its layer may include.
set(TAMBRIL_CHECK_LAYER_ORDER base input check render files report run batch cli)
set(uses_base)
set(uses_input base)
set(uses_check base input)
set(uses_render base input check)
set(uses_files base)
set(uses_report base input check render files)
set(uses_run base input check render files report)
set(uses_batch base input check render files report run)
set(uses_cli base input check render files report run batch)

cmake_policy(SET CMP0057 NEW)  # IN_LIST
if(NOT CMAKE_SCRIPT_MODE_FILE)
  return()  # included for the list of layers only
endif()
set(faults)
foreach(layer ${TAMBRIL_CHECK_LAYER_ORDER})
  file(GLOB_RECURSE files "${ROOT}/${layer}/*.h" "${ROOT}/${layer}/*.cpp")
  foreach(file ${files})
    file(STRINGS ${file} includes REGEX "^#include \"tools/tambril_check/")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"tools/tambril_check/([^/\"]+)/.*$" "\\1" used "${line}")
      if(used STREQUAL line)
        set(used "(the top folder)")  # a header outside every layer
      endif()
      if(NOT used STREQUAL layer AND NOT used IN_LIST uses_${layer})
        file(RELATIVE_PATH name ${ROOT} ${file})
        string(REPLACE ";" ", " allowed "${layer};${uses_${layer}}")
        list(APPEND faults "${name}: ${line}: ${layer}/ may include only ${allowed}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(faults)
  string(REPLACE ";" "\n  " text "${faults}")
  message(FATAL_ERROR "tambril-check's layers: includes against the direction:\n  ${text}")
endif()
file(TOUCH ${STAMP})
