# What the two Windows builds share; cmake/mingw-w64-x86_64.cmake and cmake/mingw-w64-i686.cmake
# set CMAKE_SYSTEM_PROCESSOR and MINGW_TRIPLE (the mingw-w64 compiler's prefix), then include this.
set(CMAKE_SYSTEM_NAME Windows)
# The posix thread model, which std::thread and std::mutex need.
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Linked statically, so that plovrix.exe needs no DLL beside the system's own; with no time
# stamp in its header, so that the same sources give the same file.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")

# Test programs run under wine when it is there.
find_program(WINE_PROGRAM wine)
if(WINE_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_PROGRAM})
endif()
