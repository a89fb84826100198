#!/usr/bin/env bash
# Tests the release artifacts as their users get them. Builds the release (tools/release.sh)
# twice, from two copies of the tree in different directories (the first one committed, as a
# clean clone is, and given a relative DIR from another directory; the second one a trial), and
# compares every artifact byte for byte; checks that it refuses a tree with uncommitted changes
# or a changelog of another version; checks SHA256SUMS with sha256sum -c; checks the licence;
# unpacks each artifact as a user would (tar, unzip, dpkg-deb -x, rpm2cpio | cpio), checks its
# files, fields, copyright, changelog and line ends, and runs its
# program on the test cases: under qemu-user for the foreign Linux architectures, under wine for
# the Windows ones, in DOSBox for the DOS one (tools/test-dos.sh). lintian checks the Debian
# packages. Needs the Linux build in build/ (tools/test.sh makes it first). As root it installs
# what is missing; without it and without root it says that the release tests were left out, and
# why, and ends with success (failure under CI=true).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
export LC_ALL=C TZ=UTC

. tools/ensure_packages.sh
. tools/release_needs.sh
need_command cpio cpio
need_command rpm2cpio rpm
need_command unzip unzip
need_command lintian lintian
need_command readelf binutils
need_command x86_64-w64-mingw32-objdump binutils-mingw-w64-x86-64
for target in "${targets[@]}"; do
  [[ -z ${target_emulator[$target]} || $target != linux-* ]] ||
    need_command "${target_emulator[$target]%% *}" qemu-user
done
need_command git git
leave_out_without_needs "Release tests"
ensure_needs
if [ ! -x build/plovrix ]; then
  echo "Release tests need the Linux build in build/ (tools/test.sh makes it)." >&2
  exit 1
fi

version=$(release_version)
scratch=$(mktemp -d /tmp/plovrix-release.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# The two copies: the files git would commit (so a change not yet committed is tested too), at
# paths of different lengths, and one commit time for both, since neither copy has the history.
# The first is committed in a repository of its own, as a clean clone is; the second is a trial.
if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  epoch=$(git log -1 --format=%ct 2>/dev/null) ||
    epoch=$(date -d "$(sed -n 's/^ -- .*>  //p' doc/changelog | head -n 1)" +%s)
  export SOURCE_DATE_EPOCH=$epoch
fi
copies=("$scratch/first" "$scratch/second/copy-of-the-tree")
for copy in "${copies[@]}"; do
  mkdir -p "$copy"
  git ls-files -co --exclude-standard -z | sort -zu | cpio -0pdm --quiet "$copy"
done
commit_copy() { # message
  git -C "${copies[0]}" add -A
  git -C "${copies[0]}" -c user.name=plovrix -c user.email=plovrix@example.org commit -q -m "$1"
}
git -C "${copies[0]}" init -q
commit_copy "the tree under test"

# The release command, named from another directory with a DIR relative to that one (which,
# taken from the tree's top instead, would name another directory).
mkdir -p "$scratch/caller/here"
echo "== ../../first/tools/release.sh ../first-dist, from $scratch/caller/here"
started=$SECONDS
(cd "$scratch/caller/here" && ../../first/tools/release.sh ../first-dist) >"$scratch/release.log" 2>&1 ||
  { cat "$scratch/release.log"; exit 1; }
echo "   took $((SECONDS - started)) s"
grep -q TRIAL "$scratch/release.log" && fail "a release of a committed tree says it is a trial"
echo "== tools/release.sh --allow-dirty in ${copies[1]}"
started=$SECONDS
"${copies[1]}/tools/release.sh" --allow-dirty >"$scratch/release.log" 2>&1 ||
  { cat "$scratch/release.log"; exit 1; }
echo "   took $((SECONDS - started)) s"
grep -q "^TRIAL, not a release (--allow-dirty): the tree is not a git checkout" "$scratch/release.log" ||
  fail "a trial of a tree outside git does not say so: $(head -n 3 "$scratch/release.log")"
dists=("$scratch/caller/first-dist" "${copies[1]}/dist")
dist=${dists[0]}

echo "== no release of a tree with uncommitted changes, or of a changelog of another version"
refused() { # why it must refuse
  if "${copies[0]}/tools/release.sh" "$scratch/refused" >"$scratch/refused.log" 2>&1; then
    fail "tools/release.sh made a release of a tree with $1"
  elif ! grep -q "no release of this tree" "$scratch/refused.log"; then
    fail "tools/release.sh failed otherwise on a tree with $1: $(cat "$scratch/refused.log")"
  fi
  [[ ! -e $scratch/refused ]] || fail "tools/release.sh wrote $scratch/refused for a tree with $1"
}
echo >>"${copies[0]}/README.md"
refused "a changed file"
git -C "${copies[0]}" checkout -q README.md
touch "${copies[0]}/new-file"
refused "a new file"
rm "${copies[0]}/new-file"
sed -i '1s/(.*)/(0.0.1)/' "${copies[0]}/doc/changelog"
commit_copy "a changelog of another version"
refused "a changelog whose newest entry is 0.0.1"
grep -q "newest entry of doc/changelog is for 0.0.1, not $version" "$scratch/refused.log" ||
  fail "the refusal does not name the changelog's version: $(cat "$scratch/refused.log")"

echo "== the same bytes from both copies"
expected=(SHA256SUMS $(release_artifacts "$version"))
for copy_dist in "${dists[@]}"; do
  [[ $(ls "$copy_dist") == "$(printf '%s\n' "${expected[@]}" | sort)" ]] ||
    fail "$copy_dist holds: $(ls "$copy_dist" | tr '\n' ' ')"
done
for name in "${expected[@]}"; do
  cmp "$dist/$name" "${dists[1]}/$name" || fail "$name differs between the two copies"
done
(cd "$dist" && sha256sum -c --quiet SHA256SUMS) || fail "sha256sum -c SHA256SUMS"
[[ $(cut -c 67- "$dist/SHA256SUMS") == "$(printf '%s\n' "${expected[@]:1}" | sort)" ]] ||
  fail "SHA256SUMS does not list every artifact once"

printf '\n%-40s %10s\n' Artifact Bytes
for name in "${expected[@]}"; do printf '%-40s %10d\n' "$name" "$(stat -c %s "$dist/$name")"; done
echo

# The program's cases, on one unpacked Linux program (under its emulator, if any).
run_linux_program() { # program, emulator with its options or ""
  tools/test-program.sh "$1" $2 || fail "tools/test-program.sh $1 $2"
}

# The program's cases, on one unpacked Windows program (under wine64 or wine32), and the
# functions it imports.
run_windows_program() { # plovrix.exe, x64 or x86
  tools/check-windows-imports.sh "$1" >/dev/null || fail "imports of $1: $(tools/check-windows-imports.sh "$1")"
  tools/test-windows-program.sh "$1" "$2" || fail "tools/test-windows-program.sh $1 $2"
}

# Each Linux program: the machine of its target, and no shared library at all.
check_elf() { # program, target
  [[ $(target_of_program "$1") == "$2" ]] ||
    fail "$1 is not for $2 (${target_machine[$2]}): $(readelf -h "$1" | grep -E 'Machine|Flags')"
  readelf -l "$1" | grep -q 'Requesting program interpreter' && fail "$1 asks for a program interpreter"
  readelf -d "$1" | grep -q NEEDED && fail "$1 needs a shared library"
  return 0
}

# Every line of a text for Windows ends in CR LF.
check_crlf() {
  [[ -s $1 && $(tail -c 2 "$1" | od -An -tx1 | tr -d ' ') == 0d0a ]] || fail "$1 does not end in CR LF"
  if grep -q -v $'\r$' "$1"; then fail "$1 has a line without CR LF"; fi
}

# The licence: the copyright file's Expat text is the MIT text of LICENSE, word for word.
echo "== the licence"
# The text is the paragraph after the second "License: Expat", the stand-alone one.
[[ $(awk 'text { sub(/^ /, ""); sub(/^\.$/, ""); print } /^License: Expat$/ && ++seen == 2 { text = 1 }' \
  doc/copyright) == "$(sed -n '5,$p' LICENSE)" ]] || fail "the Expat text of doc/copyright is not that of LICENSE"
grep -q '^Copyright (c) 2026 The plovrix developers$' LICENSE || fail "LICENSE names no holder"
grep -q "^\.SH COPYRIGHT" doc/plovrix.1.in || fail "the manual page has no licence"

unpacked=$scratch/unpacked
for target in "${targets[@]}"; do
  [[ $target == linux-* ]] || continue
  arch=${target#linux-} deb_arch=${target_deb[$target]} rpm_arch=${target_rpm[$target]}
  emulator=${target_emulator[$target]}
  top=$(basename "${target_archive[$target]//VERSION/$version}" .tar.gz)

  echo "== $top.tar.gz"
  mkdir -p "$unpacked/tar-$arch"
  tar -C "$unpacked/tar-$arch" -xzf "$dist/$top.tar.gz"
  [[ $(tar -tvzf "$dist/$top.tar.gz" | awk '{print $1, $2, $6}') == "drwxr-xr-x 0/0 $top/
-rw-r--r-- 0/0 $top/README.md
-rw-r--r-- 0/0 $top/copyright
-rwxr-xr-x 0/0 $top/plovrix
-rw-r--r-- 0/0 $top/plovrix.1" ]] || fail "$top.tar.gz holds: $(tar -tvzf "$dist/$top.tar.gz")"
  program=$unpacked/tar-$arch/$top/plovrix
  check_elf "$program" "$target"
  cmp README.md "$unpacked/tar-$arch/$top/README.md" || fail "README.md of $top"
  cmp doc/copyright "$unpacked/tar-$arch/$top/copyright" || fail "copyright of $top"
  grep -q "^\.TH PLOVRIX 1 \"$(date -d "@${SOURCE_DATE_EPOCH:-0}" +%Y-%m-%d)\" \"plovrix $version\"" \
    "$unpacked/tar-$arch/$top/plovrix.1" || fail "manual page of $top: $(head -n 1 "$unpacked/tar-$arch/$top/plovrix.1")"
  run_linux_program "$program" "$emulator"

  deb=plovrix_${version}_$deb_arch.deb
  echo "== $deb"
  field() { dpkg-deb -f "$dist/$deb" "$1"; }
  [[ $(field Package) == plovrix && $(field Version) == "$version" && $(field Architecture) == "$deb_arch" &&
    $(field Section) == utils && $(field Maintainer) == *@* && -n $(field Description) ]] ||
    fail "fields of $deb: $(dpkg-deb -f "$dist/$deb")"
  [[ -z $(field Depends) ]] || fail "$deb depends on $(field Depends), its program is static"
  [[ $(dpkg-deb -c "$dist/$deb" | awk '{print $1, $2, $6}') == "drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/plovrix
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/plovrix/
-rw-r--r-- root/root ./usr/share/doc/plovrix/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/plovrix/copyright
drwxr-xr-x root/root ./usr/share/lintian/
drwxr-xr-x root/root ./usr/share/lintian/overrides/
-rw-r--r-- root/root ./usr/share/lintian/overrides/plovrix
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/plovrix.1.gz" ]] || fail "$deb holds: $(dpkg-deb -c "$dist/$deb")"
  dpkg-deb -x "$dist/$deb" "$unpacked/deb-$arch"
  zcmp "$unpacked/deb-$arch/usr/share/man/man1/plovrix.1.gz" "$unpacked/tar-$arch/$top/plovrix.1" ||
    fail "manual page of $deb"
  # The same program as the archive's; it is run on its cases all the same, as installed.
  cmp "$unpacked/deb-$arch/usr/bin/plovrix" "$program" || fail "the program of $deb is not the archive's"
  run_linux_program "$unpacked/deb-$arch/usr/bin/plovrix" "$emulator"
  cmp doc/copyright "$unpacked/deb-$arch/usr/share/doc/plovrix/copyright" || fail "copyright of $deb"
  # Its changelog's newest entry names every download of the release.
  zcat "$unpacked/deb-$arch/usr/share/doc/plovrix/changelog.gz" | sed '/^ -- /q' >"$scratch/newest"
  for name in "${expected[@]:1}"; do
    grep -qx "    $name" "$scratch/newest" || fail "the changelog of $deb does not name $name"
  done

  [[ $rpm_arch == - ]] && continue
  rpm=plovrix-$version-1.$rpm_arch.rpm
  echo "== $rpm"
  rpm -qip "$dist/$rpm" 2>/dev/null
  [[ $(rpm -qp --qf '%{NAME} %{VERSION} %{RELEASE} %{ARCH} %{BUILDHOST} %{BUILDTIME}\n' "$dist/$rpm" 2>/dev/null) == \
    "plovrix $version 1 $rpm_arch plovrix-release ${SOURCE_DATE_EPOCH:-}"* ]] || fail "fields of $rpm"
  [[ $(rpm -qp --qf '%{LICENSE}' "$dist/$rpm" 2>/dev/null) == MIT ]] || fail "licence of $rpm"
  [[ $(rpm -qp --qf '%{SUMMARY}' "$dist/$rpm" 2>/dev/null) == "$(dpkg-deb -f "$dist/$deb" Description | head -n 1)" ]] ||
    fail "summary of $rpm"
  [[ -z $(rpm -qpR "$dist/$rpm" 2>/dev/null | grep -v '^rpmlib(') ]] || fail "$rpm requires: $(rpm -qpR "$dist/$rpm")"
  [[ $(rpm -qp --qf '[%{FILEMODES:perms} %{FILEUSERNAME}/%{FILEGROUPNAME} %{FILENAMES}\n]' "$dist/$rpm" 2>/dev/null) == \
    "-rwxr-xr-x root/root /usr/bin/plovrix
-rw-r--r-- root/root /usr/share/doc/plovrix/copyright
-rw-r--r-- root/root /usr/share/man/man1/plovrix.1.gz" ]] || fail "$rpm holds: $(rpm -qlvp "$dist/$rpm")"
  mkdir -p "$unpacked/rpm-$arch"
  (cd "$unpacked/rpm-$arch" && rpm2cpio "$dist/$rpm" | cpio -idm --quiet)
  cmp "$unpacked/rpm-$arch/usr/bin/plovrix" "$program" || fail "the program of $rpm is not the archive's"
  zcmp "$unpacked/rpm-$arch/usr/share/man/man1/plovrix.1.gz" "$unpacked/tar-$arch/$top/plovrix.1" ||
    fail "manual page of $rpm"
  cmp doc/copyright "$unpacked/rpm-$arch/usr/share/doc/plovrix/copyright" || fail "copyright of $rpm"
  run_linux_program "$unpacked/rpm-$arch/usr/bin/plovrix" "$emulator"
done

echo "== lintian"
lintian --fail-on error,warning "$dist"/*.deb || fail "lintian"

# Unpacks the zip $1 for an operator of Windows or DOS into directory $2 and checks that it holds
# exactly the names $3... in that order, the README of doc/$4 (given this release's version) and the
# copyright, both with CR LF line ends, under the names $5 and $6.
check_operator_zip() { # zip, directory, README source, README name, copyright name, names...
  local zip=$1 dir=$2 readme_source=$3 readme=$4 copyright=$5
  shift 5
  mkdir -p "$dir"
  (cd "$dir" && unzip -q "$dist/$zip")
  [[ $(unzip -Z1 "$dist/$zip") == "$(printf '%s\n' "$@")" ]] ||
    fail "$zip holds: $(unzip -Z1 "$dist/$zip" | tr '\n' ' ')"
  check_crlf "$dir/$readme"
  check_crlf "$dir/$copyright"
  cmp <(tr -d '\r' <"$dir/$copyright") doc/copyright || fail "$copyright of $zip"
  cmp <(tr -d '\r' <"$dir/$readme") <(sed "s/@VERSION@/$version/g" "doc/$readme_source") ||
    fail "$readme of $zip"
}

for target in "${targets[@]}"; do
  [[ $target == windows-* ]] || continue
  arch=${target#windows-} zip=${target_archive[$target]//VERSION/$version}
  echo "== $zip"
  dir=$unpacked/zip-$arch
  check_operator_zip "$zip" "$dir" README-windows.txt README.txt copyright.txt \
    README.txt copyright.txt plovrix.exe
  grep -q "$zip" "$dir/README.txt" || fail "README.txt of $zip: no version"
  format=${target_machine[$target]}
  x86_64-w64-mingw32-objdump -f "$dir/plovrix.exe" | grep -q "file format $format\$" || fail "$zip: plovrix.exe is not $format"
  run_windows_program "$dir/plovrix.exe" "$arch"
done

zip=${target_archive[dos]//VERSION/$version}
echo "== $zip"
dir=$unpacked/zip-dos
check_operator_zip "$zip" "$dir" README-dos.txt README.TXT COPYING.TXT PLOVRIX.COM README.TXT COPYING.TXT
tools/test-dos.sh "$dir/PLOVRIX.COM" || fail "tools/test-dos.sh $dir/PLOVRIX.COM"

if [[ $failures -gt 0 ]]; then
  echo "release tests: $failures failed" >&2
  exit 1
fi
echo "release tests passed"
