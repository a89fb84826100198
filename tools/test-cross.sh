#!/usr/bin/env bash
# Builds the static Linux program of every Linux target of cmake/targets.txt (x86_64, i686,
# aarch64, armhf, armel), and a big-endian s390x build for the tests only, each in
# build-linux-ARCH/ with Debian's cross compilers (cmake/linux-ARCH.cmake), and tests them:
# tools/test-program.sh on every program, under its emulator for the foreign ones (qemu-user;
# armel as an ARMv6 processor), and the unit tests, built with a GoogleTest of the same
# compiler, for aarch64 and s390x under qemu-user and for i686, which the x86-64 kernel runs as it
# is. Needs the native build in build/ (tools/test.sh makes it first). As root it installs
# qemu-user and the cross compilers when missing; without them and without root it says that the
# tests were left out, and why, and ends with success so that the rest still counts (with
# failure under CI=true).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# The builds run side by side and share one pool of jobs.
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 6 ] || jobs=6

. tools/ensure_packages.sh
. tools/targets.sh
# architecture:toolchain file:emulator:target name, one for each Linux target; then s390x, for the tests only,
# which names no target. The unit tests run on little-endian machines of 64 and 32 bits and on a
# big-endian one.
builds=()
for target in "${targets[@]}"; do
  [[ $target == linux-* ]] || continue
  builds+=("${target#linux-}:${target_toolchain[$target]}:${target_emulator[$target]}:$target")
  need_command "${target_compiler[$target]}" "${target_package[$target]}"
  [[ -z ${target_emulator[$target]} ]] || need_command "${target_emulator[$target]%% *}" qemu-user
done
builds+=(s390x:linux-s390x.cmake:qemu-s390x:)
unit_tested=(aarch64 s390x i686)
need_command qemu-s390x qemu-user
need_command s390x-linux-gnu-g++ g++-s390x-linux-gnu
[ -f /usr/src/googletest/CMakeLists.txt ] || note_missing "GoogleTest's sources" googletest
need_command python3 python3  # for tools/test-program.sh
need_command readelf binutils
leave_out_without_needs "Cross tests"
ensure_needs
if [ ! -x build/plovrix ]; then
  echo "The cross tests need the native build in build/ (tools/test.sh makes it)." >&2
  exit 1
fi
cmake --build build -j"$jobs" --target plovrix program_terminal_check >/dev/null

# Every line of the builds, shown only when one fails: GoogleTest's static test programs draw
# the linker's warnings about name lookups in static programs, which they never do.
build_log=$(mktemp "${TMPDIR:-/tmp}/plovrix-cross-build.XXXXXX")
trap 'rm -f "$build_log"' EXIT
build_failed() {
  grep -v '^\[' "$build_log" | tail -n 80
  echo "Cross builds FAILED" >&2
  exit 1
}

# Waits for the configurations started in the background.
configured() {
  local pid
  for pid in "$@"; do wait "$pid" || build_failed; done
}

# Runs `make` in each of the given build directories side by side, in one pool of $jobs jobs.
make_side_by_side() {
  local rules=".PHONY: all $*"$'\n'"all: $*"$'\n' directory
  for directory in "$@"; do rules+="$directory: ; +\$(MAKE) -s -C $directory"$'\n'; done
  make -j"$jobs" -f - <<<"$rules" >>"$build_log" 2>&1 || build_failed
}

started=$SECONDS
# GoogleTest built by each cross compiler, once per build directory, without optimisation, which
# halves its build.
gtest_builds=() pids=()
for arch in "${unit_tested[@]}"; do
  gtest=$root/build-linux-$arch/googletest
  [ -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ] && continue
  cmake -S /usr/src/googletest -B "$gtest-build" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/linux-$arch.cmake" -DCMAKE_INSTALL_PREFIX="$gtest" \
    -DBUILD_GMOCK=OFF -DCMAKE_BUILD_TYPE= >>"$build_log" 2>&1 &
  pids+=($!) gtest_builds+=("$gtest-build")
done
configured "${pids[@]}"
if [ ${#gtest_builds[@]} -gt 0 ]; then
  make_side_by_side "${gtest_builds[@]}"
  for gtest_build in "${gtest_builds[@]}"; do
    cmake --install "$gtest_build" >>"$build_log" 2>&1 || build_failed
  done
fi

# Configured side by side, then built in one pool.
directories=() pids=()
for build in "${builds[@]}"; do
  IFS=: read -r arch toolchain emulator target <<<"$build"
  options=(-DPLOVRIX_STATIC=ON -DPLOVRIX_TARGET_NAME="$target" -DPLOVRIX_WARNINGS_AS_ERRORS=ON
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF)
  [ "$toolchain" = - ] || options+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain")
  if [[ " ${unit_tested[*]} " == *" $arch "* ]]; then
    options+=(-DBUILD_TESTING=ON -DGTest_DIR="$root/build-linux-$arch/googletest/lib/cmake/GTest")
  fi
  cmake -S . -B "build-linux-$arch" -G "Unix Makefiles" "${options[@]}" >>"$build_log" 2>&1 &
  pids+=($!) directories+=("build-linux-$arch")
done
configured "${pids[@]}"
make_side_by_side "${directories[@]}"
echo "== built in $((SECONDS - started)) s"

# The unit tests of each under its build's emulator, side by side with the programs' tests.
for arch in "${unit_tested[@]}"; do
  log=build-linux-$arch/unit-tests.log
  (
    status=0
    ctest --test-dir "build-linux-$arch" --output-on-failure -j$((jobs / 3 > 0 ? jobs / 3 : 1)) \
      --timeout 600 >"$log" 2>&1 || status=$?
    echo "$status" >"$log.status"
  ) &
done
failures=()
for build in "${builds[@]}"; do
  IFS=: read -r arch toolchain emulator target <<<"$build"
  echo "== linux-$arch"
  tools/test-program.sh "build-linux-$arch/plovrix" $emulator || failures+=("linux-$arch")
done
wait
for arch in "${unit_tested[@]}"; do
  log=build-linux-$arch/unit-tests.log
  echo "== unit tests, linux-$arch"
  if [ "$(cat "$log.status")" = 0 ]; then
    grep -E "tests passed" "$log"
  else
    tail -n 60 "$log"
    failures+=("unit tests of linux-$arch")
  fi
done

if [ ${#failures[@]} -gt 0 ]; then
  echo "Cross tests FAILED: ${failures[*]}"
  exit 1
fi
echo "Cross tests: every program as the native build, and the unit tests of ${unit_tested[*]} passed"
