#!/usr/bin/env bash
# Tests one plovrix.exe under wine, a built one or one unpacked from a release archive:
#   tools/test-windows-program.sh EXE ARCH [VERSION_LINE]
# ARCH is x64 (run by wine64) or x86 (run by wine32). The Linux program in build/ and the Windows
# program, with redirected input and output, must give the same output bytes (report addresses
# included), exit status and files for each case; --version must give the Linux program's text
# with CR LF line ends (up to the target in parentheses, which must be windows-ARCH; or exactly
# VERSION_LINE when given), --help the Windows text, with CR LF line ends. Then a test program that shares the
# program's console reads its cells back and types key records (the console test of ARCH's build
# directory, built when missing). Needs the Linux build in build/ (tools/test.sh makes it first);
# uses a wine prefix of its own, removed at the end. As root it installs what it needs; without it
# and without root it says that the tests were left out, and why, and ends with success.
set -euo pipefail
if [ $# -lt 2 ] || [ $# -gt 3 ] || [ ! -f "$1" ] || [[ $2 != x64 && $2 != x86 ]]; then
  echo "usage: $0 EXE x64|x86 [VERSION_LINE]" >&2
  exit 2
fi
exe=$(realpath "$1") arch=$2 expected_version=${3:-}
cd "$(dirname "$0")/.."
root=$PWD

. tools/ensure_packages.sh
. tools/windows_support.sh
need_windows_packages "$arch"
leave_out_without_needs "Windows tests"
ensure_needs
cmake --build build --target make_sample >/dev/null
if [ ! -x build/plovrix ] || [ ! -x build/tools/make_sample ]; then
  echo "Windows tests need the Linux build in build/ (tools/test.sh makes it)." >&2
  exit 1
fi
linux=$root/build/plovrix
make_sample=$root/build/tools/make_sample
console_test=$root/$(windows_build_dir "$arch")/tests/console_run_test.exe
[ -x "$console_test" ] || build_windows "$arch" "$(nproc)" >/dev/null
say() { echo "[$arch] $*"; }
failures=0

scratch=$(mktemp -d "/tmp/plovrix-windows-$arch.XXXXXX")
mounted=()
cleanup() {
  stop_wine_prefix
  for point in "${mounted[@]}"; do umount "$point" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
start_wine_prefix "$scratch/prefix"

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
    no_old_file | help | version) ;;
    lower_case) "$make_sample" "$dir/quorvan.zem" ;;
    # 4 GiB, sparse: the record count and positions beyond 32 bits.
    old_file_of_4_gib) truncate -s 4G "$dir/QUORVAN.ZEM" ;;
    *) "$make_sample" "$dir/QUORVAN.ZEM" ;;
  esac
  case $kind in
    # An earlier run's NEW.ZEM, longer than this run's and all 0xFF: it must be cut to exactly
    # this run's bytes, its skipped slots zero.
    longer_new_file) head -c 4096 /dev/zero | tr '\0' '\377' >"$dir/NEW.ZEM" ;;
    new_file_is_directory) mkdir "$dir/NEW.ZEM" ;;
    new_file_is_link) ln "$dir/QUORVAN.ZEM" "$dir/NEW.ZEM" ;;
  esac
}

# What a run left: its exit status, its output bytes as compared, and every file with its bytes (a large one by
# its size and its first and last MiB).
outcome() {
  local dir=$1
  echo "status $(cat "$dir.status")"
  od -An -c "$dir.compared"
  (cd "$dir" && find . -mindepth 1 | LC_ALL=C sort | while read -r name; do
    if [ -d "$name" ]; then
      echo "$name/"
    elif [ "$(stat -c %s "$name")" -gt $((64 << 20)) ]; then
      echo "$name $(stat -c %s "$name") bytes, $(head -c 1M "$name" | sha256sum) $(tail -c 1M "$name" | sha256sum)"
    else
      echo "$name $(sha256sum <"$name")"
    fi
  done)
}

# The Linux program's output as Windows writes text: CR LF line ends. --version without its
# target; --help is checked on its own below.
expected_output() { # kind, Linux output
  case $1 in
    version)
      if [ -n "$expected_version" ]; then printf '%s\r\n' "$expected_version"; else sed 's/ ([^)]*)$//; s/$/\r/' "$2"; fi
      ;;
    *) cat "$2" ;;
  esac
}
windows_output() { # kind, Windows output
  if [ "$1" = version ] && [ -z "$expected_version" ]; then
    # A target, when the line has one, names this program's.
    if grep -q ' (' "$2" && ! grep -q " (windows-$arch)"$'\r'"\$" "$2"; then
      echo "target is not windows-$arch: $(cat "$2")"
    fi
    sed 's/ ([^)]*)\r$/\r/' "$2"
  else
    cat "$2"
  fi
}

# The Linux and the Windows program, standard input and output redirected, on the same files.
say "Same results as the Linux program:"
for case in converts:y declines:n longer_new_file:y new_file_is_directory:y new_file_is_link:y \
  lower_case:y no_old_file:y old_file_of_4_gib:y full_disk:y version:--version; do
  kind=${case%%:*} answer=${case##*:}
  if [ "$kind" = full_disk ] && [ "$can_mount" = no ]; then
    say "  $kind: left out (mounting a small file system needs root)"
    continue
  fi
  arguments=()
  [[ $answer == --* ]] && arguments=("$answer") answer=
  for program in linux windows; do
    dir=$scratch/$program-$kind
    prepare "$dir" "$kind"
    command=("$linux")
    [ $program = windows ] && command=(wine "$exe")
    # setsid: no controlling terminal, so neither program draws on the one running the tests.
    set +e
    (cd "$dir" && printf '%s' "$answer" | setsid -w "${command[@]}" "${arguments[@]}" >"$dir.out" 2>/dev/null)
    echo $? >"$dir.status"
    set -e
  done
  expected_output "$kind" "$scratch/linux-$kind.out" >"$scratch/linux-$kind.compared"
  windows_output "$kind" "$scratch/windows-$kind.out" >"$scratch/windows-$kind.compared"
  if diff <(outcome "$scratch/linux-$kind") <(outcome "$scratch/windows-$kind") >"$scratch/diff"; then
    say "  $kind: same (status $(cat "$scratch/linux-$kind.status"))"
  else
    say "  $kind: DIFFERENT"
    cat "$scratch/diff"
    failures=$((failures + 1))
  fi
done

# --help speaks Windows: CR LF line ends, the Windows way of running it and its statuses, and
# neither the manual page nor the signals of the Linux text.
say "Windows --help:"
set +e
(cd "$scratch" && setsid -w wine "$exe" --help >"$scratch/help.out" 2>/dev/null)
help_status=$?
set -e
help_faults=()
[ $help_status -eq 0 ] || help_faults+=("status $help_status")
grep -q -v $'\r$' "$scratch/help.out" && help_faults+=("a line without CR LF")
for wanted in "Usage: plovrix.exe [--help | --version]" "Command Prompt" "  echo y| plovrix.exe" \
  "-1073741510" "README.txt"; do
  grep -q -F -e "$wanted" "$scratch/help.out" || help_faults+=("no \"$wanted\"")
done
for unwanted in "man " "SIG" "printf"; do
  grep -q -F -e "$unwanted" "$scratch/help.out" && help_faults+=("\"$unwanted\"")
done
if [ ${#help_faults[@]} -eq 0 ]; then
  say "  help: Windows text (status 0)"
else
  say "  help: WRONG: ${help_faults[*]}"
  cat "$scratch/help.out"
  failures=$((failures + 1))
fi

# The console runs: the test program and plovrix.exe share a console, which headless wine makes
# only on a terminal; script gives it one, with script's own input held open by a FIFO, since a
# closed input would reach the console as a typed key. The shell that sets the terminal's size
# gives way to wine (exec), so that the status script reports is wine's own.
say "Console runs:"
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
env "${small_disk[@]}" PLOVRIX_PROGRAM="$exe" PLOVRIX_SCRATCH="$scratch/console" \
  PLOVRIX_TERMINAL_KEYS="$scratch/keys" TERM=xterm timeout 300 \
  script -qec "stty rows 25 cols 80; exec wine '$console_test' --gtest_output=xml:'Z:$scratch/console.xml' >'$scratch/console.log' 2>&1" \
  /dev/null <"$scratch/keys" >/dev/null
console_status=$?
set -e
exec {hold}>&-
grep -E '^\[( +OK|  FAILED|  SKIPPED) ' "$scratch/console.log" | sed "s/^/[$arch]   /" || true
# The tests' own record decides: wine's exit status after the last test has been seen to differ
# from the status the test program returned, so a status that disagrees with a full, clean record
# is only noted.
if grep -qE '<testsuites tests="[1-9][0-9]*" failures="0" disabled="[0-9]+" errors="0"' \
  "$scratch/console.xml" 2>/dev/null; then
  [ $console_status -eq 0 ] || say "  (every console run test passed; wine ended with status $console_status)"
else
  say "  the console run tests did not all pass (status $console_status):"
  cat "$scratch/console.log"
  failures=$((failures + 1))
fi

[ $failures -eq 0 ] || { say "$exe: $failures failed"; exit 1; }
say "$exe passed."
