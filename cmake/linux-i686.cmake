# Builds the static Linux program for i686 on an x86-64 Debian machine:
#   cmake -S . -B build-linux-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake -DPLOVRIX_STATIC=ON
# with Debian's cross compiler (package g++-i686-linux-gnu). An x86-64 kernel runs its programs as they are.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(PLOVRIX_TRIPLE i686-linux-gnu)
set(CMAKE_C_COMPILER ${PLOVRIX_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PLOVRIX_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${PLOVRIX_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# Only libraries of the target count: the machine's own pkg-config files describe its own ones.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${PLOVRIX_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
