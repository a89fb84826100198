#!/usr/bin/env bash
# Builds both Windows programs with mingw-w64, the 64-bit one in build-windows/ and the 32-bit one
# in build-windows-x86/, and a 32-bit one that takes Windows XP's paths on any Windows
# (-DPLOVRIX_WINDOWS_XP_PATHS=ON) in build-windows-xp/, side by side, and tests each: its imports
# against the functions of its first Windows (tools/check-windows-imports.sh: Windows 7 for the
# 64-bit program, Windows XP SP3 for the 32-bit ones), the unit tests that need no system under
# wine, and the cases of tools/test-windows-program.sh (the same results as the Linux program for
# the same files, and runs on a console whose cells are read back), the three programs side by
# side, each in its own wine prefix. Needs the Linux build in build/ (tools/test.sh makes it first). As root it
# installs mingw-w64 and wine (wine32 with Debian's i386 architecture) when missing; without them
# and without root it says that the Windows tests were left out, and why, and ends with success so
# that the rest still counts.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
arches=(x64 x86 xp)

. tools/ensure_packages.sh
. tools/windows_support.sh
need_windows_packages "${arches[@]}"
leave_out_without_needs "Windows tests"
ensure_needs
if [ ! -x build/plovrix ]; then
  echo "Windows tests need the Linux build in build/ (tools/test.sh makes it)." >&2
  exit 1
fi

scratch=$(mktemp -d /tmp/plovrix-windows.XXXXXX)
trap 'stop_wine_prefix; rm -rf "$scratch"' EXIT
failures=0

# Starts `command... ARCH` for each program, side by side, each with a log of its own.
start_for_each_program() { # step, command...
  local step=$1 arch
  shift
  for arch in "${arches[@]}"; do
    "$@" "$arch" >"$scratch/$step-$arch.log" 2>&1 &
    echo $! >"$scratch/$step-$arch.pid"
  done
}
# Waits for a step's commands, shows their logs in turn and counts each one that failed.
finish_for_each_program() { # step
  local step=$1 arch
  for arch in "${arches[@]}"; do
    if ! wait "$(cat "$scratch/$step-$arch.pid")"; then
      failures=$((failures + 1))
      echo "[$arch] $step failed:"
    fi
    cat "$scratch/$step-$arch.log"
  done
}
for_each_program() { # step, command...
  start_for_each_program "$@"
  finish_for_each_program "$1"
}

build() { # arch: the whole build's output only when it fails
  local log=$scratch/build-output-$1.log
  if ! build_windows "$1" $((($(nproc) + 1) / 2)) >"$log" 2>&1; then
    cat "$log"
    return 1
  fi
  echo "[$1] built $(windows_build_dir "$1")/plovrix.exe"
}
# Each import is shown only when it is not allowed (then it has a note after its name).
check_imports() {
  tools/check-windows-imports.sh "$(windows_build_dir "$1")/plovrix.exe" | grep -v '^  [^ ]* [^ ]*$'
}
# The XP paths' program is a 32-bit one: its lines are marked as its own.
program_cases() {
  if [ "$1" = xp ]; then
    tools/test-windows-program.sh "$(windows_build_dir xp)/plovrix.exe" x86 | sed 's/^\[x86\]/[xp]/'
  else
    tools/test-windows-program.sh "$(windows_build_dir "$1")/plovrix.exe" "$1"
  fi
}

echo "Building the Windows programs:"
for_each_program build build
[ $failures -eq 0 ] || exit 1
echo "Imports:"
for_each_program imports check_imports

# The Linux program's sample maker is built here once: the cases of both programs start at the
# same time, and two builds of one target in one tree would write over each other's files.
cmake --build build --target make_sample >/dev/null
# The cases of each program run in their own wine prefixes while the unit tests run here, in one
# prefix for both.
start_for_each_program cases program_cases
start_wine_prefix "$scratch/prefix"
for arch in x64 x86; do
  echo "[$arch] Unit tests under wine:"
  ctest --test-dir "$(windows_build_dir "$arch")" --output-on-failure -j"$(nproc)" --timeout 300 |
    sed "s/^/[$arch]   /" || failures=$((failures + 1))
done
finish_for_each_program cases

echo "Not tested under wine, which cannot show them: VT output and input modes (wine 8 loses text"
echo "and keys there, so the program uses the cell calls), Home as tmux sends it, Escape's character,"
echo "a Ctrl-C key record (wine raises the console event instead), Ctrl-Break (a terminal has no byte"
echo "for it, and wine's GenerateConsoleCtrlEvent fails), Ctrl-\\ (it kills wine), resizes (wine"
echo "reports none), closing the console window, and a file that may only be written."
[ $failures -eq 0 ] || { echo "Windows tests: $failures failed"; exit 1; }
echo "Windows tests passed."
