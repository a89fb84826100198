# Sourced after tools/ensure_packages.sh: the tools tools/release.sh builds the artifacts with, and
# the version they carry.
need_command cmake cmake
need_command make make
need_command c++ g++
need_command i686-linux-gnu-g++ g++-i686-linux-gnu
need_command aarch64-linux-gnu-g++ g++-aarch64-linux-gnu
need_command arm-linux-gnueabihf-g++ g++-arm-linux-gnueabihf
need_command x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
need_command i686-w64-mingw32-g++-posix g++-mingw-w64-i686-posix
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
