#!/usr/bin/env bash
# Builds every release artifact of plovrix into DIR (dist/ at the repository root unless given; a
# relative DIR is taken from the directory the command is run in), byte for byte the same on every
# run from the same commit, wherever the tree lies. The targets are the rows of cmake/targets.txt:
#   plovrix-VERSION-linux-NAME.tar.gz      static program, manual page, README.md, copyright
#   plovrix-VERSION-windows-NAME.zip       plovrix.exe, README.txt, copyright.txt (CR LF line ends)
#   plovrix-VERSION-dos.zip                PLOVRIX.COM, README.TXT, COPYING.TXT (CR LF line ends)
#   plovrix_VERSION_DEBARCH.deb            program, manual page, copyright, changelog
#   plovrix-VERSION-1.RPMARCH.rpm          program, manual page, copyright
#   SHA256SUMS                             over all of them
# Each target is built in its own build-release-NAME/, all side by side under one make (-j6, or
# PLOVRIX_RELEASE_JOBS). Time stamps come from the commit (SOURCE_DATE_EPOCH), build paths are
# mapped away (by the project's own compile options), and every archive has a fixed order, owner,
# mode and time. As root on Debian it installs what is missing.
#
# It makes a release only of a tree git knows to be committed, whose changelog's newest entry is
# the version in CMakeLists.txt; --allow-dirty makes a trial of any tree, and says so.
#
#   tools/release.sh [--allow-dirty] [DIR]
set -euo pipefail
allow_dirty=no
if [[ ${1:-} == --allow-dirty ]]; then
  allow_dirty=yes
  shift
fi
if [[ $# -gt 1 || ${1:-} == -* ]]; then
  echo "usage: tools/release.sh [--allow-dirty] [DIR]" >&2
  exit 2
fi
# DIR is named from where the command was started.
[[ $# -eq 1 ]] && dist=$(realpath -m -- "$1")
cd "$(dirname "$0")/.."
root=$PWD
# The build commands go through make, which cannot quote a path.
if [[ $root == *[[:space:]\'\"\$]* ]]; then
  echo "tools/release.sh needs a tree whose path has no blank, quote or dollar: $root" >&2
  exit 1
fi
dist=${dist:-$root/dist}
umask 022
export LC_ALL=C TZ=UTC

. tools/ensure_packages.sh
. tools/release_needs.sh
ensure_needs

version=$(release_version)

# What keeps this tree from being a release: changes git has not committed, or a changelog whose
# newest entry is another version.
refusals=()
if ! git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  refusals+=("the tree is not a git checkout, so its changes cannot be checked")
elif [[ -n $(git -C "$root" status --porcelain) ]]; then
  refusals+=("the tree has changes that are not committed:
$(git -C "$root" status --short | head -n 20)")
fi
newest=$(sed -n '1s/^plovrix (\([^)]*\)).*/\1/p' doc/changelog)
[[ $newest == "$version" ]] ||
  refusals+=("the newest entry of doc/changelog is for ${newest:-no version}, not $version")
if [[ ${#refusals[@]} -gt 0 ]]; then
  if [[ $allow_dirty == no ]]; then
    printf 'tools/release.sh: no release of this tree: %s\n' "${refusals[@]}" >&2
    echo "(tools/release.sh --allow-dirty makes a trial of it.)" >&2
    exit 1
  fi
  printf 'TRIAL, not a release (--allow-dirty): %s\n' "${refusals[@]}"
fi
mkdir -p "$dist"
# The commit's time, unless the caller gives one; without git (a source archive), the date of the
# changelog's last entry.
if [[ -n ${SOURCE_DATE_EPOCH:-} ]]; then
  epoch=$SOURCE_DATE_EPOCH
elif epoch=$(git -C "$root" log -1 --format=%ct 2>/dev/null) && [[ -n $epoch ]]; then :; else
  epoch=$(date -d "$(sed -n 's/^ -- .*>  //p' doc/changelog | head -n 1)" +%s)
fi
export SOURCE_DATE_EPOCH=$epoch
echo "plovrix $version, time stamps from $(date -d "@$epoch" '+%Y-%m-%d %H:%M:%S UTC') ($epoch)"

work=$root/build-release-work
rm -rf "$work"
mkdir -p "$work/out"

# One make runs every configure and build, so that all of them share its jobs.
jobs=${PLOVRIX_RELEASE_JOBS:-6}
{
  printf 'all:'
  printf ' %s' "${targets[@]}"
  printf '\n'
  for target in "${targets[@]}"; do
    options=(-G "'Unix Makefiles'" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DPLOVRIX_STATIC=ON
      -DPLOVRIX_TARGET_NAME="$target"
      "'-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG'"
      -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s)
    toolchain=${target_toolchain[$target]}
    [[ $toolchain == - ]] || options+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain")
    log=$work/build-$target.log
    printf '%s:\n\t+cmake -S %s -B %s %s >%s 2>&1 || { cat %s; exit 1; }\n' \
      "$target" "$root" "$root/build-release-$target" "${options[*]}" "$log" "$log"
    printf '\t+$(MAKE) -C %s >>%s 2>&1 || { cat %s; exit 1; }\n' "$root/build-release-$target" "$log" "$log"
  done
} >"$work/Makefile"
started=$SECONDS
make -j"$jobs" -f "$work/Makefile" --no-print-directory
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
  local archive=${target_archive[$1]//VERSION/$version} stage=$2
  local top=${archive%.tar.gz}
  mkdir -p "$work/$top"
  install -m 0755 "$stage/bin/plovrix" "$work/$top/plovrix"
  install -m 0644 "$stage/share/man/man1/plovrix.1" "$work/$top/plovrix.1"
  install -m 0644 README.md doc/copyright "$work/$top/"
  fix_modes_and_times "$work/$top"
  tar -C "$work" --format=gnu --sort=name --owner=0 --group=0 --numeric-owner \
    --mtime="@$epoch" --mode=u=rwX,go=rX -cf - "$top" | gzip -9n >"$work/out/$archive"
}

# The README (from doc/$2, given this release's version) and the copyright in directory $1 under
# the names $3 and $4, with CR LF line ends, as a Windows or DOS operator's editor shows them.
operator_texts() { # directory, README source, README name, copyright name
  sed "s/@VERSION@/$version/g; s/\r*$/\r/" "doc/$2" >"$1/$3"
  sed 's/\r*$/\r/' doc/copyright >"$1/$4"
}

# The zip $2 of the files of directory $1 named after it, in that order.
zip_of() { # directory, archive, names...
  local dir=$1 archive=$2
  shift 2
  fix_modes_and_times "$dir"
  # -X: no owner or extra time fields; names in a fixed order, times in UTC from the commit.
  (cd "$dir" && zip -X -9 -q "$work/out/$archive" "$@")
}

windows_archive() { # target, stage
  local archive=${target_archive[$1]//VERSION/$version} stage=$2 dir=$work/$1
  mkdir -p "$dir"
  install -m 0755 "$stage/bin/plovrix.exe" "$dir/plovrix.exe"
  # The archives' names in README.txt carry this release's version; copyright.txt is named so
  # that Windows opens it as a text.
  operator_texts "$dir" README-windows.txt README.txt copyright.txt
  zip_of "$dir" "$archive" README.txt copyright.txt plovrix.exe
}

dos_archive() { # stage
  local archive=${target_archive[dos]//VERSION/$version} stage=$1 dir=$work/dos
  mkdir -p "$dir"
  install -m 0644 "$stage/bin/PLOVRIX.COM" "$dir/PLOVRIX.COM"
  operator_texts "$dir" README-dos.txt README.TXT COPYING.TXT
  zip_of "$dir" "$archive" PLOVRIX.COM README.TXT COPYING.TXT
}

# The package's changelog: doc/changelog, its newest entry naming this release's downloads.
package_changelog() {
  {
    sed -n '1,2p' doc/changelog
    echo "  * The downloads of this release, each with its line in SHA256SUMS:"
    release_artifacts "$version" | sed 's/^/    /'
    sed -n '3,$p' doc/changelog
  } >"$work/changelog"
}

debian_package() { # target, Debian architecture
  local build=$root/build-release-$1
  # A static program needs no library; its package depends on nothing.
  cpack -G DEB -C Release --config "$build/CPackConfig.cmake" -B "$work/deb-$1" \
    -D CPACK_DEBIAN_PACKAGE_ARCHITECTURE="$2" -D CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF \
    -D CPACK_PLOVRIX_CHANGELOG="$work/changelog" >"$work/cpack-$1.log" ||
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
License: MIT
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

package_changelog
for target in "${targets[@]}"; do
  stage=$work/stage-$target
  cmake --install "$root/build-release-$target" --prefix "$stage" >/dev/null
  case $target in
    linux-*) linux_archive "$target" "$stage" ;;
    windows-*) windows_archive "$target" "$stage" ;;
    dos) dos_archive "$stage" ;;
  esac
  [[ ${target_deb[$target]} == - ]] || debian_package "$target" "${target_deb[$target]}"
  [[ ${target_rpm[$target]} == - ]] || rpm_package "$target" "$stage" "${target_rpm[$target]}"
done

(cd "$work/out" && sha256sum -- * >SHA256SUMS)
rm -f "$dist"/plovrix[-_]* "$dist/SHA256SUMS"
mv "$work/out"/* "$dist/"
echo "release artifacts in $dist (made in $SECONDS s):"
(cd "$dist" && ls -l -- $(cut -c 67- SHA256SUMS) SHA256SUMS)
