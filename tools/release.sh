#!/usr/bin/env bash
# Builds every release artifact of plovrix into DISTDIR (dist/ at the repository root unless
# given), byte for byte the same on every run from the same commit, wherever the tree lies:
#   plovrix-VERSION-linux-{x86_64,i686,aarch64,armhf}.tar.gz   static program, manual page,
#                                                               README.md, copyright
#   plovrix-VERSION-windows-{x64,x86}.zip                       plovrix.exe, README.txt,
#                                                               copyright (CR LF line ends)
#   plovrix-VERSION-dos.zip                                     PLOVRIX.COM, README.TXT,
#                                                               COPYING.TXT (CR LF line ends)
#   plovrix_VERSION_{amd64,i386,arm64,armhf}.deb               program and manual page
#   plovrix-VERSION-1.{x86_64,aarch64}.rpm                     program and manual page
#   SHA256SUMS                                                  over all of them
# Each target is built in its own build-release-TARGET/, all side by side under one make -j6.
# Time stamps come from the commit (SOURCE_DATE_EPOCH), build paths are mapped away (by the
# project's own compile options), and every archive has a fixed order, owner, mode and time.
# As root on Debian it installs what is missing.
#
#   tools/release.sh [DISTDIR]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# The build commands go through make, which cannot quote a path.
if [[ $root == *[[:space:]\'\"\$]* ]]; then
  echo "tools/release.sh needs a tree whose path has no blank, quote or dollar: $root" >&2
  exit 1
fi
dist=${1:-$root/dist}
mkdir -p "$dist"
dist=$(cd "$dist" && pwd)
umask 022
export LC_ALL=C TZ=UTC

. tools/ensure_packages.sh
. tools/release_needs.sh
ensure_needs

version=$(release_version)
# The commit's time, unless the caller gives one; without git (a source archive), the date of the
# changelog's last entry.
if [[ -n ${SOURCE_DATE_EPOCH:-} ]]; then
  epoch=$SOURCE_DATE_EPOCH
elif epoch=$(git -C "$root" log -1 --format=%ct 2>/dev/null) && [[ -n $epoch ]]; then :; else
  epoch=$(date -d "$(sed -n 's/^ -- .*>  //p' doc/changelog | head -n 1)" +%s)
fi
export SOURCE_DATE_EPOCH=$epoch
echo "plovrix $version, time stamps from $(date -d "@$epoch" '+%Y-%m-%d %H:%M:%S UTC') ($epoch)"

# target  toolchain file  Debian architecture  RPM architecture (- for none)
targets=(
  "linux-x86_64  -                       amd64 x86_64"
  "linux-i686    linux-i686.cmake        i386  -"
  "linux-aarch64 linux-aarch64.cmake     arm64 aarch64"
  "linux-armhf   linux-armhf.cmake       armhf -"
  "windows-x64   mingw-w64-x86_64.cmake  -     -"
  "windows-x86   mingw-w64-i686.cmake    -     -"
  "dos           dos-i386.cmake          -     -"
)

work=$root/build-release-work
rm -rf "$work"
mkdir -p "$work/out"

# One make runs every configure and build, so that all of them share its -j6.
{
  printf 'all:'
  for line in "${targets[@]}"; do printf ' %s' "${line%% *}"; done
  printf '\n'
  for line in "${targets[@]}"; do
    read -r target toolchain deb_arch rpm_arch <<<"$line"
    options=(-G "'Unix Makefiles'" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DPLOVRIX_STATIC=ON
      -DPLOVRIX_TARGET_NAME="$target"
      "'-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG'"
      -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s)
    [[ $toolchain == - ]] || options+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain")
    log=$work/build-$target.log
    printf '%s:\n\t+cmake -S %s -B %s %s >%s 2>&1 || { cat %s; exit 1; }\n' \
      "$target" "$root" "$root/build-release-$target" "${options[*]}" "$log" "$log"
    printf '\t+$(MAKE) -C %s >>%s 2>&1 || { cat %s; exit 1; }\n' "$root/build-release-$target" "$log" "$log"
  done
} >"$work/Makefile"
started=$SECONDS
make -j6 -f "$work/Makefile" --no-print-directory
echo "built ${#targets[@]} programs in $((SECONDS - started)) s"

# Sets a fixed mode and the commit's time on every file and directory under $1.
fix_modes_and_times() {
  find "$1" -type d -exec chmod 0755 {} +
  find "$1" -type f -exec chmod go-w,a+r {} +
  find "$1" -exec touch -h -d "@$epoch" {} +
}

# The description the Debian package has, for the RPM package too.
description() { # build directory
  printf 'include("%s/CPackConfig.cmake")\nfile(WRITE "%s" "${CPACK_PACKAGE_DESCRIPTION}\\n")\n' \
    "$1" "$work/description" >"$work/description.cmake"
  cmake -P "$work/description.cmake"
  cat "$work/description"
}

linux_archive() { # target, stage
  local target=$1 stage=$2 top=plovrix-$version-$1
  mkdir -p "$work/$top"
  install -m 0755 "$stage/bin/plovrix" "$work/$top/plovrix"
  install -m 0644 "$stage/share/man/man1/plovrix.1" "$work/$top/plovrix.1"
  install -m 0644 README.md doc/copyright "$work/$top/"
  fix_modes_and_times "$work/$top"
  tar -C "$work" --format=gnu --sort=name --owner=0 --group=0 --numeric-owner \
    --mtime="@$epoch" --mode=u=rwX,go=rX -cf - "$top" | gzip -9n >"$work/out/$top.tar.gz"
}

windows_archive() { # target, stage
  local target=$1 stage=$2 dir=$work/$1
  mkdir -p "$dir"
  install -m 0755 "$stage/bin/plovrix.exe" "$dir/plovrix.exe"
  # The archives' names in it carry this release's version.
  sed "s/@VERSION@/$version/g; s/\r*$/\r/" doc/README-windows.txt >"$dir/README.txt"
  sed 's/\r*$/\r/' doc/copyright >"$dir/copyright"
  fix_modes_and_times "$dir"
  # -X: no owner or extra time fields; names in a fixed order, times in UTC from the commit.
  (cd "$dir" && zip -X -9 -q "$work/out/plovrix-$version-$target.zip" README.txt copyright plovrix.exe)
}

dos_archive() { # stage
  local stage=$1 dir=$work/dos
  mkdir -p "$dir"
  install -m 0644 "$stage/bin/PLOVRIX.COM" "$dir/PLOVRIX.COM"
  sed "s/@VERSION@/$version/g; s/\r*$/\r/" doc/README-dos.txt >"$dir/README.TXT"
  sed 's/\r*$/\r/' doc/copyright >"$dir/COPYING.TXT"
  fix_modes_and_times "$dir"
  (cd "$dir" && zip -X -9 -q "$work/out/plovrix-$version-dos.zip" PLOVRIX.COM README.TXT COPYING.TXT)
}

debian_package() { # target, Debian architecture
  local build=$root/build-release-$1
  # A static program needs no library; its package depends on nothing.
  cpack -G DEB -C Release --config "$build/CPackConfig.cmake" -B "$work/deb-$1" \
    -D CPACK_DEBIAN_PACKAGE_ARCHITECTURE="$2" -D CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF >"$work/cpack-$1.log" ||
    { cat "$work/cpack-$1.log"; exit 1; }
  mv "$work/deb-$1/plovrix_${version}_$2.deb" "$work/out/"
}

rpm_package() { # target, stage, RPM architecture
  local target=$1 stage=$2 arch=$3 top=$work/rpm-$1
  mkdir -p "$top/root/usr/bin" "$top/root/usr/share/man/man1" "$top/root/usr/share/doc/plovrix"
  install -m 0755 "$stage/bin/plovrix" "$top/root/usr/bin/plovrix"
  gzip -9n -c "$stage/share/man/man1/plovrix.1" >"$top/root/usr/share/man/man1/plovrix.1.gz"
  install -m 0644 doc/copyright "$top/root/usr/share/doc/plovrix/copyright"
  fix_modes_and_times "$top/root"
  # The package's build recipe for rpmbuild.
  cat >"$top/plovrix.rpmbuild" <<EOF
Name: plovrix
Version: $version
Release: 1
Summary: ZEMB record file converter for Quorvanthelix
License: see /usr/share/doc/plovrix/copyright
URL: https://example.org/plovrix
AutoReqProv: no

%description
$(description "$root/build-release-$target")

%install
cp -a "$top/root/." "%{buildroot}/"

%files
%defattr(-,root,root,-)
/usr/bin/plovrix
/usr/share/man/man1/plovrix.1.gz
%doc /usr/share/doc/plovrix/copyright
EOF
  # Build time and file times from the commit, a fixed host name, no build-id links, none of
  # the host's strip or compress steps (the program is stripped by its own toolchain), and a
  # gzip payload that old rpm versions read.
  rpmbuild -bb --quiet --target "$arch" \
    --define "_topdir $top/rpmbuild" \
    --define "_buildhost plovrix-release" \
    --define "use_source_date_epoch_as_buildtime 1" \
    --define "clamp_mtime_to_source_date_epoch 1" \
    --define "_build_id_links none" \
    --define "__os_install_post %{nil}" \
    --define "debug_package %{nil}" \
    --define "_binary_payload w9.gzdio" \
    "$top/plovrix.rpmbuild" >"$work/rpmbuild-$target.log" 2>&1 || { cat "$work/rpmbuild-$target.log"; exit 1; }
  mv "$top/rpmbuild/RPMS/$arch/plovrix-$version-1.$arch.rpm" "$work/out/"
}

for line in "${targets[@]}"; do
  read -r target toolchain deb_arch rpm_arch <<<"$line"
  stage=$work/stage-$target
  cmake --install "$root/build-release-$target" --prefix "$stage" >/dev/null
  case $target in
    linux-*) linux_archive "$target" "$stage" ;;
    windows-*) windows_archive "$target" "$stage" ;;
    dos) dos_archive "$stage" ;;
  esac
  [[ $deb_arch == - ]] || debian_package "$target" "$deb_arch"
  [[ $rpm_arch == - ]] || rpm_package "$target" "$stage" "$rpm_arch"
done

(cd "$work/out" && sha256sum -- * >SHA256SUMS)
rm -f "$dist"/plovrix[-_]* "$dist/SHA256SUMS"
mv "$work/out"/* "$dist/"
echo "release artifacts in $dist (made in $SECONDS s):"
(cd "$dist" && ls -l -- $(cut -c 67- SHA256SUMS) SHA256SUMS)
