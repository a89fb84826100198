# Builds the static Linux program for aarch64 on an x86-64 Debian machine:
#   cmake -S . -B build-linux-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-aarch64.cmake -DPLOVRIX_STATIC=ON
# with Debian's cross compiler (package g++-aarch64-linux-gnu). Test programs run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(PLOVRIX_TRIPLE aarch64-linux-gnu)
set(PLOVRIX_QEMU_NAME qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
