#!/usr/bin/env bash
# Builds plovrix and runs every test, in phases, each in its own build directory so that no phase
# (and not tools/demo.sh, which uses build-demo/) changes another's configuration:
#   1. normal      build/           warnings as errors, the whole suite
#   2. sanitizers  build-sanitize/  the whole suite under AddressSanitizer, UndefinedBehaviorSanitizer
#                                   and the standard library's assertions (warnings shown, not
#                                   errors: the compiler's warnings change with the sanitizers'
#                                   instrumentation, and phase 1 holds the code to them)
#   3. windows     build-windows/   the 64-bit and (build-windows-x86/) the 32-bit plovrix.exe
#                                   built with mingw-w64, their imports checked, tested under
#                                   wine64 and wine32, and a 32-bit one on Windows XP's paths
#                                   (build-windows-xp/) tested the same way
#                                   (tools/test-windows.sh; left out, saying why, without them)
#   4. cross       build-linux-*/   the static Linux programs of cmake/targets.txt (x86_64, i686,
#                                   aarch64, armhf, armel) and a big-endian s390x build, tested
#                                   under qemu-user
#                                   (tools/test-cross.sh; left out, saying why, without it)
#   5. release     build-release-*/ every release artifact built twice, from two copies of the
#                                   tree, compared byte for byte, unpacked and its program run
#                                   (tools/test-release.sh; left out, saying why, without its tools)
#   6. dos         build-dos/       PLOVRIX.COM, the DOS program, built with the i686 cross
#                                   compiler and run in DOSBox against the program of phase 1
#                                   (tools/test-dos.sh; left out, saying why, without its tools)
#   7. fuzzing     build-fuzz/      the libFuzzer targets built with clang-16, each run for a
#                                   short bounded time (tools/fuzz.sh; left out, saying why,
#                                   without clang-16)
# First installs what the tests need and lacks (as root on Debian), or names it and stops.
# Ends with a line for each phase: ran (and its time), left out and why, or failed. Under
# CI=true, where it runs as root and installs what every phase needs, a phase left out fails the
# run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

. tools/ensure_packages.sh
need_command cmake cmake
need_command c++ g++
need_command make make
need_command pkg-config pkg-config
need_pkgconfig gtest libgtest-dev
need_pkgconfig vterm libvterm-dev
need_command setsid util-linux
need_command unshare util-linux
# The package test runs where Debian's package tools are; it then wants these two as well.
if command -v dpkg-deb >/dev/null 2>&1; then
  need_command dpkg-shlibdeps dpkg-dev
  need_command lintian lintian
fi
ensure_needs

# The line of each phase for the summary at the end, in the order of the phases; a phase that
# leaves itself out writes why into the file PLOVRIX_LEFT_OUT names (tools/ensure_packages.sh).
phases=(normal sanitizers windows cross release dos fuzzing)
declare -A phase_result=()
notes=$(mktemp -d "${TMPDIR:-/tmp}/plovrix-test.XXXXXX")
summary() {
  local name
  echo
  echo "== Phases"
  for name in "${phases[@]}"; do
    printf '%-12s %s\n' "$name" "${phase_result[$name]:-not run: an earlier phase failed}"
  done
  rm -rf "$notes"
}
trap summary EXIT

phase() { # name, then the command of the phase
  local name=$1 started=${EPOCHREALTIME/./} status=0 tenths
  shift
  echo "== $name"
  PLOVRIX_LEFT_OUT=$notes/$name "$@" || status=$?
  tenths=$(((${EPOCHREALTIME/./} - started) / 100000))
  local took="$((tenths / 10)).$((tenths % 10)) s"
  if [ -s "$notes/$name" ]; then
    phase_result[$name]="left out: $(cat "$notes/$name")"
    [ "$status" = 0 ] || phase_result[$name]+=" (which fails the run under CI=true)"
  elif [ "$status" = 0 ]; then
    phase_result[$name]="ran, $took"
  else
    phase_result[$name]="FAILED after $took"
  fi
  echo "== $name: ${phase_result[$name]}"
  [ "$status" = 0 ] || exit "$status"
}

build_and_test() { # build directory, then the configure options
  local build=$1
  shift
  cmake -S . -B "$build" -DBUILD_TESTING=ON "$@" >/dev/null
  cmake --build "$build" -j"$jobs"
  ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 600
}

normal() { build_and_test build -DPLOVRIX_WARNINGS_AS_ERRORS=ON; }

sanitizers() {
  # A finding ends the program with a report and a failing status, so its test fails.
  ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:detect_leaks=1:print_stacktrace=1 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    build_and_test build-sanitize -DPLOVRIX_SANITIZE=ON -DPLOVRIX_WARNINGS_AS_ERRORS=OFF
}

phase normal normal
phase sanitizers sanitizers
phase windows tools/test-windows.sh
phase cross tools/test-cross.sh
phase release tools/test-release.sh
phase dos tools/test-dos.sh
phase fuzzing tools/fuzz.sh
