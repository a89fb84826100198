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
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(PLOVRIX_DOS_FLAGS
    "-m16 -march=i386 -mno-80387 -ffreestanding -fno-exceptions -fno-rtti -fno-pie"
    "-fno-stack-protector -fno-asynchronous-unwind-tables -fno-unwind-tables"
    "-fno-threadsafe-statics -fno-use-cxa-atexit -ffunction-sections -fdata-sections"
    "-fno-delete-null-pointer-checks")
string(JOIN " " CMAKE_CXX_FLAGS_INIT ${PLOVRIX_DOS_FLAGS})
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-Os")
set(CMAKE_CXX_FLAGS_MINSIZEREL_INIT "-Os")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO_INIT "-Os")
set(CMAKE_BUILD_TYPE MinSizeRel CACHE STRING "Build type")

# The link: ld alone, the libraries in a group since they call each other both ways (the base
# answers the library's hooks through the run's end).
find_program(PLOVRIX_DOS_LD NAMES i686-linux-gnu-ld ld REQUIRED)
set(CMAKE_CXX_LINK_EXECUTABLE
    "${PLOVRIX_DOS_LD} -m elf_i386 -T ${CMAKE_CURRENT_LIST_DIR}/../runtime/platform/dos/com.ld --gc-sections -Map=<TARGET>.map -o <TARGET> --start-group <OBJECTS> <LINK_LIBRARIES> --end-group")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
