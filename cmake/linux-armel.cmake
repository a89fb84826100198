# Builds the static Linux program for armel (ARMv5TE and later, soft float: ARMv5 and ARMv6
# boards, the first Raspberry Pi, the Pi Zero) on an x86-64 Debian machine:
#   cmake -S . -B build-linux-armel -DCMAKE_TOOLCHAIN_FILE=cmake/linux-armel.cmake -DPLOVRIX_STATIC=ON
# with Debian's cross compiler (package g++-arm-linux-gnueabi). Test programs run under qemu-user
# as an ARMv6 processor, which has no instruction of ARMv7.
set(CMAKE_SYSTEM_PROCESSOR armv5te)
set(PLOVRIX_TRIPLE arm-linux-gnueabi)
set(PLOVRIX_QEMU_NAME qemu-arm)
set(PLOVRIX_QEMU_OPTIONS -cpu arm1176)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
