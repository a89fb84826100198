# Builds the static Linux program for armhf on an x86-64 Debian machine:
#   cmake -S . -B build-linux-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/linux-armhf.cmake -DPLOVRIX_STATIC=ON
# with Debian's cross compiler (package g++-arm-linux-gnueabihf). Test programs run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(PLOVRIX_TRIPLE arm-linux-gnueabihf)
set(PLOVRIX_QEMU_NAME qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
