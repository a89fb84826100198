#!/usr/bin/env bash
# Builds plovrix.exe with mingw-w64 and tests it under wine: the unit tests that need no system,
# the same results as the Linux program for the same files, and runs on a console whose cells are
# read back. Needs the Linux build in build/ (tools/test.sh makes it first). As root
# it installs mingw-w64 and wine when missing; without them and without root it says that the
# Windows tests were left out, and why, and ends with success so that the rest still counts.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

. tools/ensure_packages.sh
need_command x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
need_command wine wine
need_command wineboot wine
need_command wineserver wine
[ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null 2>&1 || note_missing "wine64" wine64
if [ ${#missing_packages[@]} -gt 0 ] && { [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; }; then
  echo "Windows tests left out: ${missing_packages[*]} not installed, and only root may install them."
  exit 0
fi
ensure_needs
cmake --build build --target make_sample >/dev/null
if [ ! -x build/plovrix ] || [ ! -x build/tools/make_sample ]; then
  echo "Windows tests need the Linux build in build/ (tools/test.sh makes it)." >&2
  exit 1
fi
make_sample=$root/build/tools/make_sample

# One wine prefix and one wine server for the whole run, in a scratch directory.
scratch=$(mktemp -d /tmp/plovrix-windows.XXXXXX)
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mounted=()
cleanup() {
  wineserver -k 2>/dev/null || true
  for point in "${mounted[@]}"; do umount "$point" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
# The prefix is made in full (the server ends once its last process has) before any test starts;
# then the server stays, and wine's own services start again with no pipe of ours to hold open.
wineboot -i </dev/null >/dev/null 2>&1
wineserver -w
wineserver -p
wineboot </dev/null >/dev/null 2>&1

# GoogleTest built with the same toolchain, once per build directory.
gtest=$root/build-windows/googletest
if [ ! -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$gtest-build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_INSTALL_PREFIX="$gtest" -DBUILD_GMOCK=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$gtest-build" -j"$(nproc)" >/dev/null
  cmake --install "$gtest-build" >/dev/null
fi
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DPLOVRIX_WARNINGS_AS_ERRORS=ON \
  -DGTest_DIR="$gtest/lib/cmake/GTest" >/dev/null
cmake --build build-windows -j"$(nproc)"
ctest --test-dir build-windows --output-on-failure -j"$(nproc)" --timeout 300

linux=$root/build/plovrix
windows=$root/build-windows/plovrix.exe
failures=0

# A small file system that fills while NEW.ZEM is written; root only.
can_mount=no
if [ "$(id -u)" -eq 0 ] && mkdir -p "$scratch/probe" && mount -t tmpfs -o size=16k tmpfs "$scratch/probe" 2>/dev/null; then
  umount "$scratch/probe"
  can_mount=yes
fi

# Sets up directory $1 for case $2.
prepare() {
  local dir=$1 kind=$2
  mkdir -p "$dir"
  if [ "$kind" = full_disk ]; then
    mount -t tmpfs -o size=16k tmpfs "$dir"
    mounted+=("$dir")
    "$make_sample" "$dir/sample" && for _ in $(seq 33); do cat "$dir/sample"; done >"$dir/QUORVAN.ZEM"
    rm "$dir/sample"
    return
  fi
  case $kind in
    no_old_file) ;;
    lower_case) "$make_sample" "$dir/quorvan.zem" ;;
    *) "$make_sample" "$dir/QUORVAN.ZEM" ;;
  esac
  case $kind in
    new_file_is_directory) mkdir "$dir/NEW.ZEM" ;;
    new_file_is_link) ln "$dir/QUORVAN.ZEM" "$dir/NEW.ZEM" ;;
  esac
}

# What a run left: its exit status, its output bytes, and every file with its bytes.
outcome() {
  local dir=$1
  echo "status $(cat "$dir.status")"
  od -An -c "$dir.out"
  (cd "$dir" && find . -mindepth 1 | LC_ALL=C sort | while read -r name; do
    if [ -d "$name" ]; then echo "$name/"; else echo "$name $(sha256sum <"$name")"; fi
  done)
}

# The Linux and the Windows program, standard input and output redirected, on the same files:
# the same output bytes (report addresses included), the same exit status, the same files.
echo "Same results as the Linux program:"
for case in converts:y declines:n new_file_is_directory:y new_file_is_link:y lower_case:y \
  no_old_file:y full_disk:y; do
  kind=${case%%:*} answer=${case##*:}
  if [ "$kind" = full_disk ] && [ "$can_mount" = no ]; then
    echo "  $kind: left out (mounting a small file system needs root)"
    continue
  fi
  for program in linux windows; do
    dir=$scratch/$program-$kind
    prepare "$dir" "$kind"
    command=("$linux")
    [ $program = windows ] && command=(wine "$windows")
    # setsid: no controlling terminal, so neither program draws on the one running the tests.
    set +e
    (cd "$dir" && printf '%s' "$answer" | setsid -w "${command[@]}" >"$dir.out" 2>/dev/null)
    echo $? >"$dir.status"
    set -e
  done
  if diff <(outcome "$scratch/linux-$kind") <(outcome "$scratch/windows-$kind") >"$scratch/diff"; then
    echo "  $kind: same (status $(cat "$scratch/linux-$kind.status"))"
  else
    echo "  $kind: DIFFERENT"
    cat "$scratch/diff"
    failures=$((failures + 1))
  fi
done

# The console runs: the test program and plovrix.exe share a console, which headless wine makes
# only on a terminal; script gives it one, with script's own input held open by a FIFO, since a
# closed input would reach the console as a typed key. The shell that sets the terminal's size
# gives way to wine (exec), so that the status script reports is wine's own.
small_disk=()
if [ "$can_mount" = yes ]; then
  mkdir -p "$scratch/small"
  mount -t tmpfs -o size=16k tmpfs "$scratch/small"
  mounted+=("$scratch/small")
  small_disk=(PLOVRIX_SMALL_DISK="$scratch/small")
fi
mkdir -p "$scratch/console"
mkfifo "$scratch/keys"
exec {hold}<>"$scratch/keys"
set +e
env "${small_disk[@]}" PLOVRIX_SCRATCH="$scratch/console" PLOVRIX_TERMINAL_KEYS="$scratch/keys" \
  TERM=xterm timeout 300 \
  script -qec "stty rows 25 cols 80; exec wine '$root/build-windows/tests/console_run_test.exe' --gtest_output=xml:'Z:$scratch/console.xml' >'$scratch/console.log' 2>&1" \
  /dev/null <"$scratch/keys" >/dev/null
console_status=$?
set -e
exec {hold}>&-
grep -E '^\[( +OK|  FAILED|  SKIPPED) ' "$scratch/console.log" | sed 's/^/  /' || true
# The tests' own record decides: wine's exit status after the last test has been seen to differ
# from the status the test program returned, so a status that disagrees with a full, clean record
# is only noted.
if grep -qE '<testsuites tests="[1-9][0-9]*" failures="0" disabled="[0-9]+" errors="0"' \
  "$scratch/console.xml" 2>/dev/null; then
  [ $console_status -eq 0 ] || echo "  (every console run test passed; wine ended with status $console_status)"
else
  echo "  the console run tests did not all pass (status $console_status):"
  cat "$scratch/console.log"
  failures=$((failures + 1))
fi

echo "Not tested under wine, which cannot show them: VT output and input modes (wine 8 loses text"
echo "and keys there, so the program uses the cell calls), Home as tmux sends it, Escape's character,"
echo "a Ctrl-C key record (wine raises the console event instead), Ctrl-Break (a terminal has no byte"
echo "for it, and wine's GenerateConsoleCtrlEvent fails), Ctrl-\\ (it kills wine), resizes (wine"
echo "reports none), closing the console window, and a file that may only be written."
[ $failures -eq 0 ] || { echo "Windows tests: $failures failed"; exit 1; }
echo "Windows tests passed."
