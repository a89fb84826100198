#!/usr/bin/env bash
# Checks that a plovrix.exe starts on Windows 7 SP1 and later: it lists the program's imports with
# their DLLs and fails on any DLL or function that is not in tools/windows7-imports.txt, on an
# import by number, and on a subsystem version above Windows 7's (6.1), which Windows 7 refuses to
# start.
#   tools/check-windows-imports.sh EXE
set -euo pipefail
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "usage: $0 EXE" >&2
  exit 2
fi
exe=$1
allowed=$(dirname "$0")/windows7-imports.txt
here=$(dirname "$0")
. "$here/ensure_packages.sh"
# The 64-bit binutils read 32-bit programs too.
need_command x86_64-w64-mingw32-objdump binutils-mingw-w64-x86-64
ensure_needs

headers=$(x86_64-w64-mingw32-objdump -p "$exe")
failures=0

subsystem=$(awk '/^MajorSubsystemVersion/ {major = $2} /^MinorSubsystemVersion/ {minor = $2}
                 END {print major "." minor}' <<<"$headers")
if [ "$subsystem" = "." ] || awk -v v="$subsystem" 'BEGIN {split(v, p, "."); exit !(p[1] > 6 || (p[1] == 6 && p[2] > 1))}'; then
  echo "$exe: subsystem version $subsystem, above Windows 7's 6.1"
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
echo "Imports of $exe (subsystem version $subsystem):"
# DLL names compare without regard to case, as Windows does.
listed=$(awk 'NR == FNR { if (!/^#/ && NF >= 2) allowed[tolower($1) " " $2] = 1; next }
              { print "  " $1 " " $2 ((tolower($1) " " $2 in allowed) ? "" : "   NOT IN THE LIST") }' \
           "$allowed" - <<<"$imports")
echo "$listed"
failures=$((failures + $(grep -c "NOT IN THE LIST" <<<"$listed" || true)))
if [ $failures -ne 0 ]; then
  echo "$exe: $failures import(s) or header field(s) not allowed for Windows 7"
  exit 1
fi
echo "$exe: every import is in Windows 7."
