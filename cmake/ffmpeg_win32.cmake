# FFmpeg's libraries for 32-bit Windows (avutil, avcodec, avformat), as scripts/ffmpeg_win32.sh
# builds them from Debian's source package; scripts/build.sh runs it before it configures the
# win32 tree. TAMBRIL_FFMPEG_WIN32 names the folder. When it holds a complete build (its
# build.stamp), this gives TAMBRIL_FFMPEG_WIN32_FOUND, the target tambril_ffmpeg (headers and
# import libraries of all three) and TAMBRIL_FFMPEG_WIN32_DLLS, the DLLs to put beside a
# program that uses them. A new build of the folder configures the tree again; a folder built
# after the tree was configured is seen when it is configured again (scripts/build.sh does).
set(TAMBRIL_FFMPEG_WIN32 ${PROJECT_SOURCE_DIR}/build/ffmpeg-win32 CACHE PATH
  "FFmpeg's libraries for 32-bit Windows, as scripts/ffmpeg_win32.sh installs them")
set(TAMBRIL_FFMPEG_WIN32_FOUND FALSE)
set(TAMBRIL_FFMPEG_WIN32_DLLS)
if(EXISTS ${TAMBRIL_FFMPEG_WIN32}/build.stamp)
  set(TAMBRIL_FFMPEG_WIN32_FOUND TRUE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TAMBRIL_FFMPEG_WIN32}/build.stamp)
  add_library(tambril_ffmpeg INTERFACE)
  foreach(library IN ITEMS avutil avcodec avformat)
    # The file name carries the library's major version: avcodec-59.dll.
    file(GLOB dll ${TAMBRIL_FFMPEG_WIN32}/bin/${library}-*.dll)
    list(LENGTH dll found)
    if(NOT found EQUAL 1 OR NOT EXISTS ${TAMBRIL_FFMPEG_WIN32}/lib/lib${library}.dll.a)
      message(FATAL_ERROR "${TAMBRIL_FFMPEG_WIN32} has no single ${library} DLL with its import library: "
        "run scripts/ffmpeg_win32.sh again")
    endif()
    add_library(tambril_ffmpeg_${library} SHARED IMPORTED)
    set_target_properties(tambril_ffmpeg_${library} PROPERTIES
      IMPORTED_LOCATION ${dll}
      IMPORTED_IMPLIB ${TAMBRIL_FFMPEG_WIN32}/lib/lib${library}.dll.a
      INTERFACE_INCLUDE_DIRECTORIES ${TAMBRIL_FFMPEG_WIN32}/include)
    target_link_libraries(tambril_ffmpeg INTERFACE tambril_ffmpeg_${library})
    list(APPEND TAMBRIL_FFMPEG_WIN32_DLLS ${dll})
  endforeach()
endif()
