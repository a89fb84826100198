# Builds the static Linux program for i686 on an x86-64 Debian machine:
#   cmake -S . -B build-linux-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake -DPLOVRIX_STATIC=ON
# with Debian's cross compiler (package g++-i686-linux-gnu). An x86-64 kernel runs its programs as they are.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(PLOVRIX_TRIPLE i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
