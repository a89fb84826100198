#!/usr/bin/env bash
# Checks that a plovrix.exe starts on its first Windows, its floor: Windows XP SP3 for a 32-bit
# program, Windows 7 SP1 for a 64-bit one. It lists the program's imports with their DLLs and fails
# on any DLL or function that is not in tools/windows-imports.txt, on one listed there with a
# first Windows after the floor, on an import by number, and on a subsystem version above the
# floor's (5.1 for Windows XP, 6.1 for Windows 7), which that Windows refuses to start.
#   tools/check-windows-imports.sh EXE
set -euo pipefail
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "usage: $0 EXE" >&2
  exit 2
fi
exe=$1
allowed=$(dirname "$0")/windows-imports.txt
here=$(dirname "$0")
. "$here/ensure_packages.sh"
# The 64-bit binutils read 32-bit programs too.
need_command x86_64-w64-mingw32-objdump binutils-mingw-w64-x86-64
ensure_needs

headers=$(x86_64-w64-mingw32-objdump -p "$exe")
failures=0

# The floor by the program's machine: the Windows versions in the list's order, the floor's
# subsystem version.
case $(sed -n 's/.*file format //p' <<<"$headers" | head -1) in
  pei-i386) floor="Windows XP SP3" floor_rank=2 floor_subsystem=5.1 ;;
  pei-x86-64) floor="Windows 7 SP1" floor_rank=4 floor_subsystem=6.1 ;;
  *)
    echo "$exe: not a 32-bit or 64-bit x86 Windows program"
    exit 1
    ;;
esac

subsystem=$(awk '/^MajorSubsystemVersion/ {major = $2} /^MinorSubsystemVersion/ {minor = $2}
                 END {print major "." minor}' <<<"$headers")
if [ "$subsystem" = "." ] || awk -v v="$subsystem" -v f="$floor_subsystem" 'BEGIN {
     split(v, p, "."); split(f, q, "."); exit !(p[1] > q[1] || (p[1] == q[1] && p[2] > q[2]))}'; then
  echo "$exe: subsystem version $subsystem, above $floor's $floor_subsystem"
  failures=$((failures + 1))
fi

# objdump lists each DLL as "DLL Name: NAME", then one line per function (address, hint, name) up
# to an empty line; an import by number shows "<none>" or no name.
imports=$(awk '/^\tDLL Name: / {dll = $3; next}
               dll != "" && /^$/ {dll = ""; next}
               dll != "" && /^\t[0-9a-f]+\t/ {
                 name = (NF >= 3) ? $3 : "<number " $2 ">"
                 print dll, name
               }' <<<"$headers")
if [ -z "$imports" ]; then
  echo "$exe: no imports found (is it a Windows program?)"
  exit 1
fi
echo "Imports of $exe (floor $floor, subsystem version $subsystem):"
# DLL names compare without regard to case, as Windows does. Each listed function has the rank of
# its first Windows; the C runtime's have none of their own.
listed=$(awk -v floor_rank="$floor_rank" -v floor="$floor" '
  BEGIN { rank["C runtime"] = 0; rank["Windows 2000"] = 1; rank["Windows XP"] = 2
          rank["Windows Vista"] = 3; rank["Windows 7"] = 4 }
  NR == FNR {
    if (!/^#/ && NF >= 3) {
      first = $3 " " $4
      allowed[tolower($1) " " $2] = first
    }
    next
  }
  {
    key = tolower($1) " " $2
    mark = ""
    if (!(key in allowed)) mark = "   NOT IN THE LIST"
    else if (!(allowed[key] in rank)) mark = "   FIRST WINDOWS UNKNOWN: " allowed[key]
    else if (rank[allowed[key]] > floor_rank) mark = "   FIRST IN " allowed[key] ", AFTER " floor
    print "  " $1 " " $2 mark
  }' "$allowed" - <<<"$imports")
echo "$listed"
failures=$((failures + $(grep -c "   [A-Z][A-Z]" <<<"$listed" || true)))
if [ $failures -ne 0 ]; then
  echo "$exe: $failures import(s) or header field(s) not allowed for $floor"
  exit 1
fi
echo "$exe: every import is in $floor."
