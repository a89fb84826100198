# Builds PLOVRIX.COM, the real-mode program for DOS on a 386 or later, on an x86-64 Debian machine:
#   cmake -S . -B build-dos -DCMAKE_TOOLCHAIN_FILE=cmake/dos-i386.cmake && cmake --build build-dos
# with Debian's i686 cross compiler (package g++-i686-linux-gnu) making 16-bit code, and GNU ld
# (binutils) laying it out as a .COM by the base's linker script. No C or C++ library is linked:
# the base in runtime/platform/dos/ supplies what the compiler and the standard library's
# templates call. No floating-point instruction is made (-mno-80387: any float operation fails to
# link), so a 386SX without a coprocessor runs it.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(PLOVRIX_DOS ON)

set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
# The libraries hold link-time optimisation's code, which the compiler's own archiver indexes.
set(CMAKE_AR i686-linux-gnu-gcc-ar)
set(CMAKE_RANLIB i686-linux-gnu-gcc-ranlib)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(PLOVRIX_DOS_FLAGS
    "-m16 -march=i386 -mno-80387 -ffreestanding -fno-exceptions -fno-rtti -fno-pie"
    "-fno-stack-protector -fno-asynchronous-unwind-tables -fno-unwind-tables"
    "-fno-threadsafe-statics -fno-use-cxa-atexit -ffunction-sections -fdata-sections"
    "-fno-delete-null-pointer-checks -mpreferred-stack-boundary=2 -flto")
string(JOIN " " CMAKE_CXX_FLAGS_INIT ${PLOVRIX_DOS_FLAGS})
set(CMAKE_BUILD_TYPE MinSizeRel CACHE STRING "Build type")

# The link: the compiler's driver, for link-time optimisation (a 16-bit instruction carries an
# operand-size prefix for each 32-bit value, and the whole program optimised at once is a fifth
# smaller), with no library of its own, and GNU ld laying it out by the base's linker script. The
# libraries are in a group since they call each other both ways (the base answers the library's
# failure hooks through the run's end).
set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_CXX_COMPILER> <FLAGS> <LINK_FLAGS> -nostdlib -static -Wl,-m,elf_i386 -Wl,-T,${CMAKE_CURRENT_LIST_DIR}/../runtime/platform/dos/com.ld -Wl,--gc-sections -Wl,-Map=<TARGET>.map -o <TARGET> -Wl,--start-group <OBJECTS> <LINK_LIBRARIES> -Wl,--end-group")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
