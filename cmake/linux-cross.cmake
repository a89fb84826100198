# What the cross builds of the static Linux programs share; each cmake/linux-ARCH.cmake sets
# CMAKE_SYSTEM_PROCESSOR, PLOVRIX_TRIPLE (the Debian cross compiler's prefix) and, for a machine
# that an x86-64 kernel cannot run, PLOVRIX_QEMU_NAME (and PLOVRIX_QEMU_OPTIONS, such as the
# processor it emulates), and then includes this file.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${PLOVRIX_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PLOVRIX_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${PLOVRIX_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# Only libraries of the target count: the machine's own pkg-config files describe its own ones.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${PLOVRIX_TRIPLE}/pkgconfig:/usr/share/pkgconfig)

# Test programs run under qemu-user.
if(PLOVRIX_QEMU_NAME)
  find_program(PLOVRIX_QEMU ${PLOVRIX_QEMU_NAME})
  if(PLOVRIX_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PLOVRIX_QEMU} ${PLOVRIX_QEMU_OPTIONS})
  endif()
endif()
