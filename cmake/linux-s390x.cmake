# Builds the static Linux program for s390x on an x86-64 Debian machine:
#   cmake -S . -B build-linux-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/linux-s390x.cmake -DPLOVRIX_STATIC=ON
# with Debian's cross compiler (package g++-s390x-linux-gnu). Test programs run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(PLOVRIX_TRIPLE s390x-linux-gnu)
set(PLOVRIX_QEMU_NAME qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
