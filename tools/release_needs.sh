# Sourced after tools/ensure_packages.sh, from the repository's top directory: the tools
# tools/release.sh builds the artifacts with, and the version they carry.
need_command cmake cmake
need_command make make
# The compiler of every target.
. tools/targets.sh
for name in "${targets[@]}"; do need_command "${target_compiler[$name]}" "${target_package[$name]}"; done
need_command zip zip
need_command dpkg-deb dpkg
need_command rpmbuild rpm

# The version in project() of CMakeLists.txt, which every artifact's name carries.
release_version() {
  local version
  version=$(sed -n 's/^project(plovrix VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  [[ -n $version ]] || { echo "no version in project() of CMakeLists.txt" >&2; exit 1; }
  echo "$version"
}
