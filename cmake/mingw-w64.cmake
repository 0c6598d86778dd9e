# Cross build for 64-bit Windows with mingw-w64 (Debian: g++-mingw-w64-x86-64-posix), run under
# wine where it is installed:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# tools/windows.sh does this, then runs the tests under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KOBRIM_MINGW_TRIPLE x86_64-w64-mingw32)

# The posix thread model, which GoogleTest needs; plain g++ where only that is installed.
find_program(KOBRIM_MINGW_CXX NAMES ${KOBRIM_MINGW_TRIPLE}-g++-posix ${KOBRIM_MINGW_TRIPLE}-g++)
find_program(KOBRIM_MINGW_CC NAMES ${KOBRIM_MINGW_TRIPLE}-gcc-posix ${KOBRIM_MINGW_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KOBRIM_MINGW_CXX})
set(CMAKE_C_COMPILER ${KOBRIM_MINGW_CC})
set(CMAKE_RC_COMPILER ${KOBRIM_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KOBRIM_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program is linked statically: kobrim.exe then needs nothing but the system's own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests and test discovery run the Windows programs through wine (wine64 alone is enough).
find_program(KOBRIM_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(KOBRIM_WINE NAMES wine64 wine)
if(KOBRIM_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KOBRIM_WINE})
endif()
