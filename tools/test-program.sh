#!/usr/bin/env bash
# Runs a plovrix program for Linux, built for this machine or for another one, on the cases that
# every program given to users must pass, and fails naming each case that went wrong:
#
#   tools/test-program.sh PROGRAM [EMULATOR [OPTION...]]
#   tools/test-program.sh /tmp/x/plovrix-1.1.0-linux-aarch64/plovrix qemu-aarch64
#   tools/test-program.sh /tmp/x/plovrix-1.1.0-linux-armel/plovrix qemu-arm -cpu arm1176
#
# EMULATOR, with its options, runs a program of another machine (qemu-aarch64, qemu-arm,
# qemu-s390x; cmake/targets.txt names each target's); leave it out for one this machine runs
# itself (x86-64, i686). The expected results are those of this
# machine's own build in build/, which must be there: build/plovrix and
# build/tests/program_terminal_check (tools/test.sh makes them, or
# `cmake -S . -B build && cmake --build build`).
#
# Each case runs PROGRAM and build/plovrix in fresh directories of the same files, with standard
# input and output redirected and no controlling terminal, and wants the same exit status, output
# bytes and files from both, and the case's own result besides:
#   converts      every byte value in every field and blank codes: NEW.ZEM as an independent
#                 converter (bench/peer_convert.py) writes it, status 0
#   declines      no NEW.ZEM, status 0
#   disk_full     a file-size limit (ulimit -f) stops NEW.ZEM: 61 "Disk full"
#   new_is_dir    NEW.ZEM a directory: 75 "Path/File access error"
#   new_is_link   NEW.ZEM a hard link to QUORVAN.ZEM: 55 "File already open"
#   old_is_4gib   a sparse QUORVAN.ZEM of 4 GiB: 63 "Bad record number"
#   help          --help
#   version       --version: "plovrix VERSION", and " (TARGET)" for a static program, the target
#                 of its machine in cmake/targets.txt (linux-x86_64, linux-armel, ...)
#   terminal      on a pseudo-terminal: the start screen cell by cell, then a decline and a
#                 conversion ending as this build's own (build/tests/program_terminal_check)
# QUORVAN.ZEM must be unchanged after every run.
set -euo pipefail

if [ $# -lt 1 ]; then
  sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
# Both named from where the script was started.
program=$(realpath -m "$1")
[ -f "$program" ] && [ -x "$program" ] || { echo "$1: not an executable program" >&2; exit 2; }
emulator=()
if [ $# -ge 2 ]; then
  found=$(command -v "$2") || { echo "$2: not found" >&2; exit 2; }
  emulator=("$(realpath -s "$found")" "${@:3}")
fi
cd "$(dirname "$0")/.."
root=$PWD

. tools/ensure_packages.sh
need_command python3 python3
need_command setsid util-linux
need_command readelf binutils
ensure_needs
. tools/targets.sh

native=$root/build/plovrix
terminal_check=$root/build/tests/program_terminal_check
if [ ! -x "$native" ] || [ ! -x "$terminal_check" ]; then
  echo "tools/test-program.sh needs this machine's own build in build/ (build/plovrix and" >&2
  echo "build/tests/program_terminal_check): make it with tools/test.sh, or with" >&2
  echo "  cmake -S . -B build && cmake --build build" >&2
  exit 2
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/plovrix-program.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=()
fail() { # case, why
  echo "  $1: FAILED: $2"
  failures+=("$1")
}

# The sample QUORVAN.ZEM, every byte value in every field and blank codes (its script says how).
python3 tools/every_byte_sample.py "$scratch/sample"
mkdir "$scratch/peer"
cp "$scratch/sample" "$scratch/peer/QUORVAN.ZEM"
(cd "$scratch/peer" && python3 "$root/bench/peer_convert.py")
peer_new=$scratch/peer/NEW.ZEM

# Sets up directory $1 for case $2.
prepare() {
  local dir=$1 kind=$2
  mkdir "$dir"
  if [ "$kind" = old_is_4gib ]; then
    truncate -s 4G "$dir/QUORVAN.ZEM"
  else
    cp "$scratch/sample" "$dir/QUORVAN.ZEM"
  fi
  case $kind in
    new_is_dir) mkdir "$dir/NEW.ZEM" ;;
    new_is_link) ln "$dir/QUORVAN.ZEM" "$dir/NEW.ZEM" ;;
  esac
}

# What a run left: its exit status, its output bytes, and every file with its size and bytes
# (but the 4 GiB one's, by size only).
outcome() {
  local dir=$1
  echo "status $(cat "$dir.status")"
  LC_ALL=C sed -n l "$dir.out"
  echo "standard error:" && cat "$dir.err"
  (cd "$dir" && find . -mindepth 1 | LC_ALL=C sort | while read -r name; do
    if [ -d "$name" ]; then
      echo "$name/"
    elif [ "$(stat -c %s "$name")" -gt 100000000 ]; then
      echo "$name $(stat -c %s "$name") bytes"
    else
      echo "$name $(stat -c %s "$name") bytes $(sha256sum <"$name")"
    fi
  done)
}

# Runs one program (native or checked) on case $1 with answer $2 and arguments $3...
run_case() {
  local which=$1 kind=$2 answer=$3
  shift 3
  local dir=$scratch/$which-$kind command=("$native")
  [ "$which" = checked ] && command=("${emulator[@]}" "$program")
  prepare "$dir" "$kind"
  local limit=unlimited
  [ "$kind" = disk_full ] && limit=4 # 4 KiB, where NEW.ZEM would be about 15 KiB
  set +e
  (cd "$dir" && ulimit -f "$limit" && printf '%s' "$answer" |
    setsid -w "${command[@]}" "$@" >"$dir.out" 2>"$dir.err")
  echo $? >"$dir.status"
  set -e
}

echo "Checking $program${emulator[*]:+ under ${emulator[*]}} against $native:"
for case in converts:y:0 declines:n:0 disk_full:y:61 new_is_dir:y:75 new_is_link:y:55 \
  old_is_4gib:y:63 help:y:0; do
  IFS=: read -r kind answer status <<<"$case"
  arguments=()
  [ "$kind" = help ] && arguments=(--help)
  run_case native "$kind" "$answer" "${arguments[@]}"
  run_case checked "$kind" "$answer" "${arguments[@]}"
  dir=$scratch/checked-$kind
  if ! diff <(outcome "$scratch/native-$kind") <(outcome "$dir") >"$dir.diff"; then
    fail "$kind" "not as build/plovrix (< build/plovrix, > the program):"
    head -n 40 "$dir.diff" | sed "s/^/    /"
    continue
  fi
  # The same as the native program, and right in itself.
  why=
  [ "$(cat "$dir.status")" = "$status" ] || why="exit status $(cat "$dir.status"), not $status"
  if [ "$kind" != old_is_4gib ] && ! cmp -s "$scratch/sample" "$dir/QUORVAN.ZEM"; then
    why="QUORVAN.ZEM changed"
  fi
  case $kind in
    converts) cmp -s "$peer_new" "$dir/NEW.ZEM" || why="NEW.ZEM not as the independent converter's" ;;
    declines | old_is_4gib) [ ! -e "$dir/NEW.ZEM" ] || why="a NEW.ZEM was made" ;;
    help)
      [ ! -e "$dir/NEW.ZEM" ] || why="a NEW.ZEM was made"
      [ "$(head -n 1 "$dir.out")" = "Usage: plovrix [--help | --version]" ] || why="no usage text"
      ;;
    disk_full)
      grep -q "Disk full" "$dir.out" || why="no Disk full report"
      cmp -s -n "$(stat -c %s "$dir/NEW.ZEM")" "$peer_new" "$dir/NEW.ZEM" ||
        why="what NEW.ZEM holds is not the start of the independent converter's"
      ;;
  esac
  if [ -n "$why" ]; then fail "$kind" "$why"; else echo "  $kind: ok"; fi
done

# --version: the version of this build, and the target of the program's machine when the program
# is static, as every program given to users is.
if [ "$(head -c 4 "$program" | od -An -c | tr -d ' ')" != '177ELF' ]; then
  fail version "not an ELF program, so of no machine"
else
  target=$(target_of_program "$program") # none for a build for tests only (s390x)
  # Static: no program interpreter to load it and no shared library it needs.
  static=yes
  [[ $(readelf -lW "$program") != *"program interpreter"* ]] || static=no
  [[ $(readelf -dW "$program") != *"(NEEDED)"* ]] || static=no
  version_line=$("$native" --version)
  version_line=${version_line%% (*} # the version alone, should build/ have been given a target
  expected=$version_line
  [ "$static" = yes ] && [ -n "$target" ] && expected="$version_line ($target)"
  run_case checked version y --version
  actual=$(cat "$scratch/checked-version.out")
  if [ "$(cat "$scratch/checked-version.status")" != 0 ]; then
    fail version "exit status $(cat "$scratch/checked-version.status")"
  elif [ "$actual" != "$expected" ]; then
    fail version "\"$actual\", not \"$expected\" (static: $static)"
  elif [ "$(ls -A "$scratch/checked-version")" != QUORVAN.ZEM ]; then
    fail version "it made a file"
  else
    echo "  version: ok ($actual, static: $static)"
  fi
fi

if "$terminal_check" --gtest_brief=1 "$program" "${emulator[@]}" >"$scratch/terminal.log" 2>&1; then
  echo "  terminal: ok"
else
  fail terminal "on a pseudo-terminal:"
  head -n 60 "$scratch/terminal.log" | sed "s/^/    /"
fi

if [ ${#failures[@]} -gt 0 ]; then
  echo "$program: FAILED: ${failures[*]}"
  exit 1
fi
echo "$program: every case as build/plovrix"
