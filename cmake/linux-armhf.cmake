# Builds the static Linux program for armhf on an x86-64 Debian machine:
#   cmake -S . -B build-linux-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/linux-armhf.cmake -DPLOVRIX_STATIC=ON
# with Debian's cross compiler (package g++-arm-linux-gnueabihf). Test programs run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)

set(PLOVRIX_TRIPLE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${PLOVRIX_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PLOVRIX_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${PLOVRIX_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# Only libraries of the target count: the machine's own pkg-config files describe its own ones.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${PLOVRIX_TRIPLE}/pkgconfig:/usr/share/pkgconfig)

find_program(PLOVRIX_QEMU qemu-arm)
if(PLOVRIX_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PLOVRIX_QEMU})
endif()
