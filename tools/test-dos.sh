#!/usr/bin/env bash
# Builds PLOVRIX.COM, the DOS program, in build-dos/ (cmake/dos-i386.cmake) and tests it, or the
# PLOVRIX.COM given (one unpacked from the release), in DOSBox with no display, against the Linux
# program in build/ (tools/test.sh makes it first):
#
#   tools/test-dos.sh [PLOVRIX.COM]
#
#   size         PLOVRIX.COM and its memory (image, heap, stack) fit the one 64 KiB segment; that
#                it linked at all proves it holds no floating-point operation (-mno-80387)
#   converts     every byte value in every field and blank codes: NEW.ZEM and the redirected
#                output byte for byte as the Linux program's, and the status
#   declines, input_ends, new_is_dir, old_new_longer   as the Linux program, the same way
#   disk_full    a 160 KiB floppy nearly full: 61 "Disk full", NEW.ZEM what the disk took
#   old_read_only, new_read_only   files that may only be read: the conversion as above; the
#                first write refused with 75 "Path/File access error", NEW.ZEM left as it was
#   many_files   a directory of 600 other files and no NEW.ZEM: the conversion as above
#   help, version   --help and --version: the Linux program's texts with CR LF line ends
#   dos_1.00, dos_2.00, dos_2.10, dos_3.00, dos_3.30   DOSBox's VER SET: DOS 1 ends it at once
#                with no output; below 2.10 only "Requires DOS 2.10 or later" and status 0; the
#                others convert as above
#   logic        the pure logic's results for fixed inputs (tests/dos/logic_dump.cc: the number
#                forms, the dialogue's text steps, the record upgrade, the failure messages) from
#                LOGIC.COM in DOSBox, line for line as from the same source built for this machine
#   critical_errors   the critical-error handler (int 24h), which DOSBox never calls, called as
#                DOS calls it by CRITICAL.COM (tests/dos/critical_error_check.cc): each failure code
#                its failure kind, the answers "fail" and "ignore", and the way back to the caller
#                of int 21h of DOS before 3.10
#   heap         the heap by HEAPCHK.COM (tests/dos/heap_check.cc): blocks keep their bytes and
#                join again; a run that exhausts it to its last block ends with the report of 14
#                "Out of string space" (from the reserve kept for the run's end) and status 14
#   screens      the text screen cell by cell, character and attribute, read by dosbox-debug at
#                each of the program's looks for a key (BPINT 16) with keys put into the BIOS's
#                queue beforehand: the start screen and question, a wrong key, the end of a
#                conversion and of a decline, a failure report with its key wait; each against
#                this build's program on a pseudo-terminal in the same state
#                (build/tests/dos_screen_check)
#   screens_monochrome   the start screen, a wrong key and a conversion on DOSBox's Hercules
#                card, whose text screen lies at B000h, against the same
# The files lie in drive A:, the current drive: a FAT floppy image (mtools), or for the cases that
# DOSBox's FAT code cannot show (it neither cuts a file by a write of no bytes nor keeps a
# read-only file from being written) a folder of this machine, with DOSBox run as an unprivileged
# user when this runs as root, so that a file's lack of write permission holds. The exit status
# comes out through a batch file, as DOSBox's own is always 0. QUORVAN.ZEM must be unchanged
# after every run; PLOVRIX_KEEP_SCRATCH=1 keeps the scratch directory of the runs for a look at a
# failure. As root it installs what it lacks; without it and without root it says that
# the tests were left out, and why, and ends with success so that the rest still counts.
set -euo pipefail
if [ $# -gt 1 ]; then
  sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
com=$(realpath -m "${1:-$(dirname "$0")/../build-dos/PLOVRIX.COM}")
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 4 ] || jobs=4

. tools/ensure_packages.sh
need_command dosbox dosbox
need_command dosbox-debug dosbox-debug
need_command tmux tmux
need_command i686-linux-gnu-g++ g++-i686-linux-gnu
need_command ld binutils
need_command mformat mtools
need_command python3 python3
need_command setpriv util-linux
leave_out_without_needs "DOS tests"
ensure_needs
if [ ! -x build/plovrix ]; then
  echo "The DOS tests need the native build in build/ (tools/test.sh makes it)." >&2
  exit 1
fi
cmake --build build -j"$jobs" --target plovrix dos_screen_check logic_dump >/dev/null

scratch=$(mktemp -d "${TMPDIR:-/tmp}/plovrix-dos.XXXXXX")
trap '[ -n "${PLOVRIX_KEEP_SCRATCH:-}" ] || rm -rf "$scratch"' EXIT
failures=()
fail() { # case, why
  echo "  $1: FAILED: $2"
  failures+=("$1")
}

echo "Building PLOVRIX.COM in build-dos/"
if ! { cmake -S . -B build-dos -DCMAKE_TOOLCHAIN_FILE=cmake/dos-i386.cmake \
  -DPLOVRIX_WARNINGS_AS_ERRORS=ON && cmake --build build-dos -j"$jobs" &&
  cmake --build build-dos -j"$jobs" --target logic_dump critical_error_check heap_check; } \
  >"$scratch/build.log" 2>&1; then
  cat "$scratch/build.log"
  echo "PLOVRIX.COM did not build." >&2
  exit 1
fi
native=$root/build/plovrix
[ -f "$com" ] || { echo "$com: no such file" >&2; exit 2; }

# The segment holds the 256 bytes before the program, its file, its cleared data (as long as this
# build's, from its link map), then the heap and the stack: at least 4 KiB of heap beside the
# stack's 12 KiB (runtime/platform/dos/heap.cc).
size=$(stat -c %s "$com")
map=build-dos/PLOVRIX.COM.map
bss_start=$(sed -n 's/^ *0x\([0-9a-f]*\) *__bss_start = .*/\1/p' "$map")
bss_end=$(sed -n 's/^ *0x\([0-9a-f]*\) *__bss_end = .*/\1/p' "$map")
image_end=$((256 + size + 0x$bss_end - 0x$bss_start))
if [ $((image_end + 12 * 1024 + 4 * 1024)) -gt 65536 ]; then
  fail size "the image ends at $image_end: no room for the heap and the stack"
else
  echo "  size: ok ($size bytes, heap $((65536 - 12 * 1024 - image_end)) bytes)"
fi

python3 tools/every_byte_sample.py "$scratch/sample"
# A NEW.ZEM longer than any result, which must not survive in it.
python3 -c 'import sys; open(sys.argv[1], "wb").write(b"\xee" * 20000)' "$scratch/long_new"

cat >"$scratch/dosbox.conf" <<'EOF'
[sdl]
output=surface
[dosbox]
memsize=4
[cpu]
core=normal
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
[dos]
keyboardlayout=none
EOF

# A batch file: DOS version $1 ("" for DOSBox's own), then the command lines $2..., then the exit
# status of the last, which only rising ERRORLEVEL tests can tell, written to C:\RC.TXT. The
# shell sets up a redirection before it tests, so the status goes through a variable.
run_batch() {
  printf '@ECHO OFF\r\n'
  [ -n "$1" ] && printf 'VER SET %s\r\n' "$1"
  shift
  printf '%s\r\n' "$@"
  printf 'SET RC=0\r\n'
  for n in $(seq 1 255); do printf 'IF ERRORLEVEL %d SET RC=%d\r\n' "$n" "$n"; done
  printf 'ECHO %%RC%%> C:\\RC.TXT\r\nEXIT\r\n'
}

# The cases whose drive A: is a folder of this machine; the others have a floppy image.
folder_cases=" old_new_longer old_read_only new_read_only many_files "

# Sets up the floppy image $1 for case $2: the sample as QUORVAN.ZEM and what the case adds.
prepare_image() {
  local image=$1 kind=$2
  if [ "$kind" = disk_full ]; then
    # 160 KiB, of which a filler leaves about 6 KiB free, where NEW.ZEM would take 15 KiB.
    mformat -C -i "$image" -f 160 ::
    head -c $((160 * 1024 - 5 * 1024 - 14320 - 6 * 1024)) /dev/zero >"$image.filler"
    mcopy -i "$image" "$image.filler" ::FILLER.BIN
  else
    mformat -C -i "$image" -f 1440 ::
  fi
  mcopy -i "$image" "$scratch/sample" ::QUORVAN.ZEM
  [ "$kind" = new_is_dir ] && mmd -i "$image" ::NEW.ZEM
  chmod 666 "$image"
}

# Sets up the folder $1 for case $2, open to the unprivileged user.
prepare_folder() {
  local folder=$1 kind=$2
  mkdir -m 777 "$folder"
  install -m 666 "$scratch/sample" "$folder/QUORVAN.ZEM"
  case $kind in
    old_new_longer) install -m 666 "$scratch/long_new" "$folder/NEW.ZEM" ;;
    old_read_only) chmod 444 "$folder/QUORVAN.ZEM" ;;
    new_read_only) install -m 444 "$scratch/long_new" "$folder/NEW.ZEM" ;;
    # A product directory of many files, where NEW.ZEM is looked for and missing.
    many_files) for n in $(seq -w 1 600); do : >"$folder/FILE$n.DAT"; done ;;
  esac
}

# DOSBox as the unprivileged user nobody when this runs as root, with a home of its own.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  mkdir -m 777 "$scratch/home"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups env "HOME=$scratch/home")
  chmod 755 "$scratch"
fi

# Runs PLOVRIX.COM for case $1 with answer $2 under DOS version $3; leaves $dir.status, $dir.out,
# and QUORVAN.ZEM and NEW.ZEM (if any) as $dir.old and $dir.new.
run_dos() {
  local kind=$1 answer=$2 version=$3 dir=$scratch/dos-$1 drive
  mkdir -m 777 -p "$dir/c"
  cp "$com" "$dir/c/PLOVRIX.COM"
  printf '%s' "$answer" >"$dir/c/IN.TXT"
  local arguments=
  [[ $kind == help || $kind == version ]] && arguments=" --$kind"
  run_batch "$version" 'A:' "C:\\PLOVRIX.COM$arguments < C:\\IN.TXT > C:\\OUT.TXT" >"$dir/c/RUN.BAT"
  if [[ "$folder_cases" == *" $kind "* ]]; then
    prepare_folder "$dir/a" "$kind"
    drive="mount a $dir/a"
  else
    prepare_image "$dir/a.img" "$kind"
    drive="imgmount a $dir/a.img -t floppy"
  fi
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 120 "${as_user[@]}" dosbox \
    -conf "$scratch/dosbox.conf" -c "mount c $dir/c" -c "$drive" -c 'C:\RUN.BAT' \
    >"$dir.log" 2>&1 || true
  tr -d ' \r\n' <"$dir/c/RC.TXT" >"$dir.status" 2>/dev/null || echo "none" >"$dir.status"
  cp "$dir/c/OUT.TXT" "$dir.out" 2>/dev/null || : >"$dir.out"
  rm -f "$dir.new"
  if [ -d "$dir/a" ]; then
    cp "$dir/a/QUORVAN.ZEM" "$dir.old"
    [ -f "$dir/a/NEW.ZEM" ] && cp "$dir/a/NEW.ZEM" "$dir.new"
  else
    mcopy -n -i "$dir/a.img" ::QUORVAN.ZEM "$dir.old"
    mcopy -n -i "$dir/a.img" ::NEW.ZEM "$dir.new" 2>/dev/null || true
  fi
  return 0
}

# Runs the Linux program on the same files for case $1 with answer $2.
run_linux() {
  local kind=$1 answer=$2 dir=$scratch/linux-$1
  mkdir "$dir"
  cp "$scratch/sample" "$dir/QUORVAN.ZEM"
  case $kind in
    new_is_dir) mkdir "$dir/NEW.ZEM" ;;
    old_new_longer) cp "$scratch/long_new" "$dir/NEW.ZEM" ;;
  esac
  local limit=unlimited
  [ "$kind" = disk_full ] && limit=4
  set +e
  (cd "$dir" && ulimit -f "$limit" && printf '%s' "$answer" | "$native" >"$dir.out" 2>/dev/null)
  echo $? >"$dir.status"
  set -e
  [ -f "$dir/NEW.ZEM" ] && cp "$dir/NEW.ZEM" "$dir.new"
  return 0
}

# Case $1 of DOS against the Linux case $2: the same status, output and NEW.ZEM.
same_as_linux() {
  local dos=$scratch/dos-$1 linux=$scratch/linux-$2
  if [ "$(cat "$dos.status")" != "$(cat "$linux.status")" ]; then
    fail "$1" "status $(cat "$dos.status"), the Linux program's $(cat "$linux.status")"
  elif ! cmp -s "$dos.out" "$linux.out"; then
    fail "$1" "its output differs from the Linux program's (see $dos.log)"
  elif [ -f "$linux.new" ] && ! cmp -s "$dos.new" "$linux.new"; then
    fail "$1" "NEW.ZEM differs from the Linux program's"
  elif [ ! -f "$linux.new" ] && [ -f "$dos.new" ]; then
    fail "$1" "NEW.ZEM was written"
  else
    return 0
  fi
  return 1
}

# The last line of a run's output: its failure report.
report_of() { tr '\r' '\n' <"$1" | grep -a -v '^$' | tail -1; }

check_case() { # case
  local kind=$1 dos=$scratch/dos-$1
  if ! cmp -s "$dos.old" "$scratch/sample"; then
    fail "$kind" "QUORVAN.ZEM changed"
    return
  fi
  case $kind in
    converts | old_read_only | many_files | dos_2.10 | dos_3.00 | dos_3.30) same_as_linux "$kind" converts ;;
    declines | input_ends | new_is_dir | old_new_longer) same_as_linux "$kind" "$kind" ;;
    disk_full)
      local wanted
      wanted=$(report_of "$scratch/linux-disk_full.out")
      if [ "$(cat "$dos.status")" != 61 ]; then
        fail "$kind" "status $(cat "$dos.status"), not 61"
      elif [ "$(report_of "$dos.out")" != "$wanted" ]; then
        fail "$kind" "report '$(report_of "$dos.out")', not '$wanted'"
      elif [ ! -f "$dos.new" ] || [ ! -s "$dos.new" ] ||
        ! cmp -s "$dos.new" <(head -c "$(stat -c %s "$dos.new")" "$scratch/linux-converts.new"); then
        fail "$kind" "NEW.ZEM is not the start of the conversion's"
      else
        return 0
      fi
      ;;
    new_read_only)
      if [ "$(cat "$dos.status")" != 75 ]; then
        fail "$kind" "status $(cat "$dos.status"), not 75"
      elif [[ "$(report_of "$dos.out")" != "Path/File access error in module PLOVRIX  at address "* ]]; then
        fail "$kind" "report '$(report_of "$dos.out")'"
      elif ! cmp -s "$dos.new" "$scratch/long_new"; then
        fail "$kind" "NEW.ZEM changed"
      else
        return 0
      fi
      ;;
    help | version)
      # The Linux program's text with DOS's line ends; the version line may name the target.
      if [ "$(cat "$dos.status")" != 0 ]; then
        fail "$kind" "status $(cat "$dos.status"), not 0"
      elif ! cmp -s <(sed 's/ (dos)\r$/\r/' "$dos.out") <("$native" "--$kind" | sed 's/$/\r/'); then
        fail "$kind" "output '$(LC_ALL=C sed -n l "$dos.out" | head -3)'"
      elif [ -f "$dos.new" ]; then
        fail "$kind" "NEW.ZEM was written"
      else
        return 0
      fi
      ;;
    dos_1.00)
      if [ -s "$dos.out" ]; then
        fail "$kind" "output '$(LC_ALL=C sed -n l "$dos.out")'"
      elif [ -f "$dos.new" ]; then
        fail "$kind" "NEW.ZEM was written"
      else
        return 0
      fi
      ;;
    dos_2.00)
      if [ "$(cat "$dos.status")" != 0 ]; then
        fail "$kind" "status $(cat "$dos.status"), not 0"
      elif [ "$(cat "$dos.out")" != $'\r\nRequires DOS 2.10 or later\r' ]; then
        fail "$kind" "output '$(LC_ALL=C sed -n l "$dos.out")'"
      elif [ -f "$dos.new" ]; then
        fail "$kind" "NEW.ZEM was written"
      else
        return 0
      fi
      ;;
  esac
}

for kind in converts declines input_ends new_is_dir old_new_longer disk_full; do
  answer=y
  [ "$kind" = declines ] && answer=n
  [ "$kind" = input_ends ] && answer=
  run_linux "$kind" "$answer"
done

cases=(converts:y: declines:n: input_ends:: new_is_dir:y: old_new_longer:y: disk_full:y:
  old_read_only:y: new_read_only:y: many_files:y: help:y: version:y: "dos_1.00:y:1 0" "dos_2.00:y:2 0" "dos_2.10:y:2 10" "dos_3.00:y:3 0"
  "dos_3.30:y:3 30")
for entry in "${cases[@]}"; do
  IFS=: read -r kind answer version <<<"$entry"
  run_dos "$kind" "$answer" "$version"
  failed_before=${#failures[@]}
  check_case "$kind" || true
  [ ${#failures[@]} -eq "$failed_before" ] && echo "  $kind: ok (status $(cat "$scratch/dos-$kind.status"))"
done

logic=$scratch/logic
mkdir -m 777 "$logic"
cp build-dos/tests/LOGIC.COM "$logic/"
printf '@ECHO OFF\r\nLOGIC.COM > LOGIC.TXT\r\nEXIT\r\n' >"$logic/RUN.BAT"
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 300 "${as_user[@]}" dosbox \
  -conf "$scratch/dosbox.conf" -c "mount c $logic" -c "c:" -c 'RUN.BAT' >"$logic.log" 2>&1 || true
build/tests/logic_dump | sed 's/$/\r/' >"$logic.host"
if [ ! -f "$logic/LOGIC.TXT" ]; then
  fail logic "LOGIC.COM wrote nothing"
elif ! diff "$logic.host" "$logic/LOGIC.TXT" >"$logic.diff"; then
  head -20 "$logic.diff"
  fail logic "LOGIC.COM printed other lines than this machine's logic_dump (above)"
else
  echo "  logic: ok ($(wc -l <"$logic.host") lines)"
fi

# Runs the check program $1 of build-dos/tests/ in DOSBox; leaves $scratch/$1/OUT.TXT and its
# status in $scratch/$1.status.
run_check() {
  local dir=$scratch/$1
  mkdir -m 777 "$dir"
  cp "build-dos/tests/$1" "$dir/"
  run_batch "" "$1 > OUT.TXT" >"$dir/RUN.BAT"
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 120 "${as_user[@]}" dosbox \
    -conf "$scratch/dosbox.conf" -c "mount c $dir" -c "c:" -c 'RUN.BAT' >"$dir.log" 2>&1 || true
  tr -d ' \r\n' <"$dir/RC.TXT" >"$dir.status" 2>/dev/null || echo "none" >"$dir.status"
  [ -f "$dir/OUT.TXT" ] || : >"$dir/OUT.TXT"
}

run_check CRITICAL.COM
if [ "$(cat "$scratch/CRITICAL.COM.status")" = 0 ] &&
  [ "$(tr -d '\r' <"$scratch/CRITICAL.COM/OUT.TXT")" = ok ]; then
  echo "  critical_errors: ok"
else
  cat "$scratch/CRITICAL.COM/OUT.TXT"
  fail critical_errors "CRITICAL.COM found faults (above)"
fi
run_check HEAPCHK.COM
wanted=$'heap: ok\r\n\r\nOut of string space in module PLOVRIX  at address 0000:0000\r'
if [ "$(cat "$scratch/HEAPCHK.COM.status")" = 14 ] &&
  [ "$(cat "$scratch/HEAPCHK.COM/OUT.TXT")" = "$wanted" ]; then
  echo "  heap: ok (status 14)"
else
  fail heap "status $(cat "$scratch/HEAPCHK.COM.status"), output '$(LC_ALL=C sed -n l "$scratch/HEAPCHK.COM/OUT.TXT")'"
fi

# KEYS.COM puts the characters of its command line into the BIOS's key queue (int 16h, 05h):
#   mov si,81h / next: lodsb / cmp al,0Dh / je done / cmp al,' ' / je next / mov cl,al /
#   mov ch,0 / mov ah,05h / int 16h / jmp next / done: mov ax,4C00h / int 21h
keys_com='\xbe\x81\x00\xac\x3c\x0d\x74\x0e\x3c\x20\x74\xf7\x88\xc1\xb5\x00\xb4\x05\xcd\x16'
keys_com+='\xeb\xed\xb8\x00\x4c\xcd\x21'
dumps=$scratch/screens
mkdir -m 777 "$dumps"

# Waits up to $2 tenths of a second for the file $1.
wait_for_file() {
  for _ in $(seq "$2"); do
    [ -f "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

# Runs PLOVRIX.COM under dosbox-debug in tmux on the machine of DOSBox configuration $4 with keys
# $2 typed ahead, over the image of case $3, and at each of its looks for a key writes the text
# screen at segment $5 into the folder $6 as the next name of $7... ("-" for a look that is not
# kept). The debugger takes the commands typed while the program runs when it next stops.
read_screens() {
  local name=$1 keys=$2 kind=$3 conf=$4 segment=$5 into=$6 dir=$scratch/screens-$1
  local session=plovrix-dos-$$-$1
  shift 6
  mkdir -m 777 "$dir" "$dir/c"
  cp "$com" "$dir/c/PLOVRIX.COM"
  printf "$keys_com" >"$dir/c/KEYS.COM"
  printf '@ECHO OFF\r\nC:\\KEYS.COM %s\r\nA:\r\nDEBUG C:\\PLOVRIX.COM\r\nEXIT\r\n' "$keys" \
    >"$dir/c/RUN.BAT"
  prepare_image "$dir/a.img" "$kind"
  tmux new-session -d -s "$session" -x 160 -y 50 \
    "cd $dir && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ${as_user[*]} dosbox-debug \
     -conf $conf -c 'mount c $dir/c' -c 'imgmount a $dir/a.img -t floppy' \
     -c 'C:\RUN.BAT' 2>$dir.log"
  local started=0
  for _ in $(seq 100); do
    tmux capture-pane -p -t "$session" 2>/dev/null | grep -q "TYPE HELP" && { started=1; break; }
    sleep 0.1
  done
  if [ $started -eq 1 ]; then
    # The enhanced keyboard's look (11h) and the older one (01h).
    tmux send-keys -t "$session" "BPINT 16 11" Enter "BPINT 16 01" Enter
    for dump in "$@"; do
      tmux send-keys -t "$session" F5 "MEMDUMPBIN $segment:0000 FA0" Enter
      if ! wait_for_file "$dir/MEMDUMP.BIN" 300; then
        tmux capture-pane -p -t "$session" >"$dir.pane" 2>/dev/null || true
        break
      fi
      if [ "$dump" = - ]; then rm "$dir/MEMDUMP.BIN"; else mv "$dir/MEMDUMP.BIN" "$into/$dump"; fi
    done
  fi
  tmux kill-session -t "$session" 2>/dev/null || true
}

conf=$scratch/dosbox.conf
read_screens question xy converts "$conf" B800 "$dumps" QUESTION.BIN WRONGKEY.BIN CONVERT.BIN
read_screens decline n declines "$conf" B800 "$dumps" - DECLINE.BIN
read_screens failure y new_is_dir "$conf" B800 "$dumps" - - FAILURE.BIN
if build/tests/dos_screen_check "$scratch/sample" "$dumps" >"$scratch/screens.log" 2>&1; then
  echo "  screens: ok"
else
  cat "$scratch/screens.log"
  fail screens "the DOS program's screens differ from this build's (above)"
fi
# A monochrome adapter (DOSBox's Hercules card, text mode 7): the screen lies at B000h.
mono=$scratch/monochrome
mkdir -m 777 "$mono"
sed 's/^\[dosbox\]$/[dosbox]\nmachine=hercules/' "$conf" >"$scratch/hercules.conf"
read_screens mono xy converts "$scratch/hercules.conf" B000 "$mono" QUESTION.BIN WRONGKEY.BIN \
  CONVERT.BIN
if build/tests/dos_screen_check --gtest_filter='*QuestionWrongKeyAndConversion' \
  "$scratch/sample" "$mono" >"$scratch/mono.log" 2>&1; then
  echo "  screens_monochrome: ok"
else
  cat "$scratch/mono.log"
  fail screens_monochrome "the DOS program's screens on a monochrome adapter differ (above)"
fi

if [ ${#failures[@]} -gt 0 ]; then
  echo "DOS tests: ${#failures[@]} failed: ${failures[*]}"
  exit 1
fi
echo "DOS tests: all passed"
