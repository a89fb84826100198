# Builds the static Linux program for aarch64 on an x86-64 Debian machine:
#   cmake -S . -B build-linux-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-aarch64.cmake -DPLOVRIX_STATIC=ON
# with Debian's cross compiler (package g++-aarch64-linux-gnu). Test programs run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(PLOVRIX_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${PLOVRIX_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PLOVRIX_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${PLOVRIX_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# Only libraries of the target count: the machine's own pkg-config files describe its own ones.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${PLOVRIX_TRIPLE}/pkgconfig:/usr/share/pkgconfig)

find_program(PLOVRIX_QEMU qemu-aarch64)
if(PLOVRIX_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PLOVRIX_QEMU})
endif()
