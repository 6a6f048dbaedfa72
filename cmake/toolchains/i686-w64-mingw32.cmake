# Cross build for the host's platform: 32-bit Windows, with the mingw-w64 i686 compiler.
# Test programs run under Wine (through the emulator where 32-bit programs cannot start).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

# The posix flavour of the compilers, whatever the system's default: its C++ library has
# std::thread, std::mutex and std::condition_variable (tambril-check's decoder reads ahead on
# a thread), which the win32 flavour of GCC 12 lacks. Programs link its winpthreads statically.
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_OBJDUMP i686-w64-mingw32-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Tests run the programs under Wine: see cmake/wine_tests.cmake.
