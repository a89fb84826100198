# Builds the 32-bit Windows program with mingw-w64 on Linux:
#   cmake -S . -B build-windows-x86 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# No link-time optimisation: with it, the 32-bit toolchain gives the C++ library's inline
# functions .gnu.linkonce sections that collide with the same functions in objects built without
# it (the test programs), so these could not be linked. The tested program and the released one
# are then built alike.
set(PLOVRIX_LTO OFF CACHE BOOL "Build the program with link-time optimisation where the compiler has it")
