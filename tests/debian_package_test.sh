#!/usr/bin/env bash
# Builds the Debian package from a configured build tree, checks its files and control fields,
# extracts it into a scratch root and converts a small QUORVAN.ZEM with the extracted program,
# checking NEW.ZEM against a converter written here with dd. Runs lintian when it is installed.
#
#   debian_package_test.sh CPACK BUILD_DIR VERSION CONFIGURATION [TARGET_NAME]
# (TARGET_NAME: the target the build was given, which --version names; empty for none)
set -euo pipefail
cpack=$1 build=$2 version=$3 configuration=$4 target_name=${5:-}
arch=$(dpkg --print-architecture)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/plovrix-package-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

echo "== cpack -G DEB"
(cd "$scratch" && "$cpack" -G DEB -C "$configuration" --config "$build/CPackConfig.cmake" -B "$scratch/out") ||
  fail "cpack"
deb="$scratch/out/plovrix_${version}_${arch}.deb"
[[ -f $deb ]] || fail "no $deb; built: $(ls "$scratch/out")"

echo "== dpkg-deb -c"
contents=$(dpkg-deb -c "$deb")
echo "$contents"
for path in ./usr/bin/plovrix ./usr/share/man/man1/plovrix.1.gz \
  ./usr/share/doc/plovrix/copyright ./usr/share/doc/plovrix/changelog.gz; do
  grep -q " $path\$" <<<"$contents" || fail "$path not in the package"
done
grep -q -- '-rwxr-xr-x root/root .* ./usr/bin/plovrix$' <<<"$contents" ||
  fail "/usr/bin/plovrix is not an executable owned by root"
if grep -v ' \./usr/' <<<"$contents" | grep -v ' \./$'; then
  fail "files outside /usr"
fi

echo "== dpkg-deb -f"
dpkg-deb -f "$deb"
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == plovrix ]] || fail "Package"
[[ $(field Version) == "$version" ]] || fail "Version"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture"
[[ $(field Section) == utils ]] || fail "Section"
[[ $(field Maintainer) == *@* ]] || fail "Maintainer"
[[ -n $(field Description) ]] || fail "Description"
if command -v dpkg-shlibdeps >/dev/null; then
  [[ $(field Depends) == *libc6* ]] || fail "Depends lacks the C library: $(field Depends)"
fi

echo "== dpkg-deb -x, then the extracted program"
dpkg-deb -x "$deb" "$scratch/root"
program="$scratch/root/usr/bin/plovrix"
gzip -t "$scratch/root/usr/share/man/man1/plovrix.1.gz" || fail "manual page not gzip"
mkdir "$scratch/run"
cd "$scratch/run"
[[ $("$program" --version) == "plovrix $version${target_name:+ ($target_name)}" ]] ||
  fail "--version"
[[ -z $(ls -A) ]] || fail "--version left a file"

# Six records: codes, blank codes (the last record among them), bytes 0x00 and 0xFF.
record() { # code (7 bytes), then the rest: 47 bytes
  printf 'L%s%s' "$1" "$2" | head -c 55 >>QUORVAN.ZEM
}
rest() { printf '%-47s' "$1"; }
record 'A100001' "$(rest '00000001ABCDENINEBYTESfirst record')"
record '       ' "$(rest '00000002ABCDENINEBYTESblank code')"
record 'B200002' "$(rest '00000003ABCDENINEBYTESthird')"
{ printf 'LC300003'; printf '00000004\000\377CDE'; printf 'NINEBYTE\377%-23s' 'zero and 255'; printf '\000\377'; } >>QUORVAN.ZEM
record 'D400004' "$(rest '00000005ABCDENINEBYTES')"
record '       ' "$(rest '00000006ABCDENINEBYTESlast, blank')"
[[ $(stat -c %s QUORVAN.ZEM) == 330 ]] || fail "sample is $(stat -c %s QUORVAN.ZEM) bytes"
cp QUORVAN.ZEM "$scratch/original"

# The converter to check against: new = old[0..30) + ' ' + old[30..55) at the old record's slot,
# records whose code (bytes 1..7) is seven blanks left out.
: >"$scratch/expected"
for ((i = 0; i < 6; ++i)); do
  dd if=QUORVAN.ZEM of="$scratch/old" bs=55 skip=$i count=1 status=none
  if [[ $(dd if="$scratch/old" bs=1 skip=1 count=7 status=none) == '       ' ]]; then continue; fi
  { head -c 30 "$scratch/old"; printf ' '; tail -c 25 "$scratch/old"; } |
    dd of="$scratch/expected" bs=56 seek=$i conv=notrunc status=none
done

# Without a controlling terminal where setsid exists, so nothing is drawn on the runner's.
detach=()
command -v setsid >/dev/null && detach=(setsid -w)
status=0
printf y | "${detach[@]}" "$program" >"$scratch/output" 2>&1 || status=$?
[[ $status == 0 ]] || fail "status $status: $(cat "$scratch/output")"
cmp QUORVAN.ZEM "$scratch/original" || fail "QUORVAN.ZEM changed"
cmp NEW.ZEM "$scratch/expected" || fail "NEW.ZEM differs from the expected bytes"
grep -q "No of Records Processed:  6" "$scratch/output" || fail "no summary: $(cat "$scratch/output")"

if command -v lintian >/dev/null; then
  echo "== lintian"
  lintian --fail-on error "$deb" || fail "lintian"
else
  echo "== lintian not installed: skipped"
fi
echo "package checks passed: $deb"
