# Cross-compiles for 64-bit Windows with the mingw-w64 toolchain:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# When Wine is installed, the Windows test programs run under it, both while
# the tests are listed at build time and under ctest.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUARNEL_MINGW_PREFIX x86_64-w64-mingw32)
# The variant with POSIX threads has std::mutex, which the tests need; the
# program links its thread library statically like the rest.
find_program(CMAKE_C_COMPILER NAMES ${QUARNEL_MINGW_PREFIX}-gcc-posix ${QUARNEL_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${QUARNEL_MINGW_PREFIX}-g++-posix ${QUARNEL_MINGW_PREFIX}-g++ REQUIRED)
set(CMAKE_RC_COMPILER ${QUARNEL_MINGW_PREFIX}-windres)

# Headers, libraries and packages come from the Windows sysroot only, never
# from the build machine; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${QUARNEL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(QUARNEL_WINE NAMES wine wine64)
  if(QUARNEL_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QUARNEL_WINE})
  endif()
endif()
