# Sourced by the Windows test commands (test-windows.sh, test-windows-program.sh), after
# ensure_packages.sh, from the repository's top directory. The two Windows programs, and the
# 32-bit one built for the tests to take Windows XP's paths on any Windows:
#   x64  64-bit, build-windows/,     cmake/mingw-w64-x86_64.cmake, run by wine64
#   x86  32-bit, build-windows-x86/, cmake/mingw-w64-i686.cmake,   run by wine32
#   xp   32-bit, build-windows-xp/,  cmake/mingw-w64-i686.cmake,   run by wine32, the program only,
#        with -DPLOVRIX_WINDOWS_XP_PATHS=ON
# (the toolchain files and compilers of targets windows-x64 and windows-x86 in cmake/targets.txt)

windows_build_dir() { # arch
  case $1 in
    x64) echo build-windows ;;
    x86) echo build-windows-x86 ;;
    xp) echo build-windows-xp ;;
  esac
}

# The toolchain file of target windows-ARCH in the table of targets.
. tools/targets.sh
windows_toolchain() { # arch
  # The test program on Windows XP's paths is built as the 32-bit one.
  echo "cmake/${target_toolchain[windows-${1/xp/x86}]}"
}

# Notes what the tests of the given programs need (ensure_needs then installs it). A 32-bit
# program needs wine32, from Debian's i386 architecture, which root adds here when it is missing.
need_windows_packages() { # arch...
  local arch
  need_command wine wine
  need_command wineboot wine
  need_command wineserver wine
  for arch in "$@"; do
    local target=windows-${arch/xp/x86}  # the XP paths' program is the 32-bit one
    need_command "${target_compiler[$target]}" "${target_package[$target]}"
    case $arch in
      x64)
        [ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null 2>&1 || note_missing "wine64" wine64
        ;;
      x86 | xp)
        if [ ! -x /usr/lib/wine/wine ] && ! command -v wine32 >/dev/null 2>&1; then
          note_missing "wine32" wine32:i386
          if [ "$(id -u)" -eq 0 ] && command -v dpkg >/dev/null 2>&1 &&
            ! dpkg --print-foreign-architectures | grep -qx i386; then
            dpkg --add-architecture i386
          fi
        fi
        ;;
    esac
  done
}

# Builds one program with its tests in its build directory, GoogleTest first with the same
# toolchain (once per build directory); the XP paths' program without tests.
build_windows() { # arch, jobs
  local arch=$1 jobs=$2 build toolchain gtest
  build=$PWD/$(windows_build_dir "$arch")
  toolchain=$PWD/$(windows_toolchain "$arch")
  if [ "$arch" = xp ]; then
    cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DBUILD_TESTING=OFF -DPLOVRIX_WARNINGS_AS_ERRORS=ON -DPLOVRIX_WINDOWS_XP_PATHS=ON >/dev/null
    cmake --build "$build" -j"$jobs" --target plovrix
    return
  fi
  gtest=$build/googletest
  if [ ! -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
    cmake -S /usr/src/googletest -B "$gtest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_INSTALL_PREFIX="$gtest" -DBUILD_GMOCK=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$gtest-build" -j"$jobs" >/dev/null
    cmake --install "$gtest-build" >/dev/null
  fi
  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBUILD_TESTING=ON -DPLOVRIX_WARNINGS_AS_ERRORS=ON -DGTest_DIR="$gtest/lib/cmake/GTest" >/dev/null
  cmake --build "$build" -j"$jobs"
}

# A wine prefix of its own in `directory`, with one wine server for the whole run; made after
# wine32 is installed, so that it starts 32-bit programs as well as 64-bit ones. The prefix is made
# in full (the server ends once its last process has) before any test starts; then the server
# stays, and wine's own services start again with no pipe of ours to hold open.
start_wine_prefix() { # directory
  export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  started_wine_prefix=$1
  wineboot -i </dev/null >/dev/null 2>&1
  wineserver -w
  wineserver -p
  wineboot </dev/null >/dev/null 2>&1
}

# Ends the server of the prefix started here, if any; never that of a prefix of the caller's.
stop_wine_prefix() {
  [ -n "${started_wine_prefix:-}" ] || return 0
  WINEPREFIX=$started_wine_prefix wineserver -k 2>/dev/null || true
}
