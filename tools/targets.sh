# Sourced from the repository's top directory: reads cmake/targets.txt, the one table of the
# machines plovrix is released for, into
#   targets                  the names, in the table's order
#   target_toolchain[NAME]   the toolchain file in cmake/, - for this machine's own compiler
#   target_compiler[NAME], target_package[NAME]   its compiler and the Debian package that has it
#   target_archive[NAME]     the download's file name, with VERSION for the version
#   target_deb[NAME], target_rpm[NAME]    the packages' architectures, - for none
#   target_machine[NAME]     what the program's header names (see cmake/targets.txt)
#   target_emulator[NAME]    the command that runs it here, empty for none
targets=()
declare -A target_toolchain=() target_compiler=() target_package=() target_archive=() target_deb=() target_rpm=() target_machine=() \
  target_emulator=()
read_targets() {
  local name toolchain compiler package archive deb rpm machine emulator
  while read -r name toolchain compiler package archive deb rpm machine emulator; do
    [[ -z $name || $name == \#* ]] && continue
    targets+=("$name")
    target_toolchain[$name]=$toolchain
    target_compiler[$name]=$compiler
    target_package[$name]=$package
    target_archive[$name]=$archive
    target_deb[$name]=$deb
    target_rpm[$name]=$rpm
    target_machine[$name]=$machine
    [[ $emulator == - ]] && emulator=
    target_emulator[$name]=$emulator
  done <cmake/targets.txt
}
read_targets

# The target of a Linux program, from its ELF header (readelf -h): the row whose machine it
# names, or nothing (a build for tests only, such as s390x).
target_of_program() { # program
  local header name machine float
  header=$(readelf -hW "$1" 2>/dev/null) || return 0
  for name in "${targets[@]}"; do
    [[ $name == linux-* ]] || continue
    machine=${target_machine[$name]%%/*} float=
    [[ ${target_machine[$name]} == */* ]] && float=${target_machine[$name]#*/}
    [[ $header =~ Machine:[^$'\n']*[[:space:]]$machine$'\n' ]] || continue
    [[ -z $float || $header =~ Flags:[^$'\n']*$float\ ABI ]] || continue
    echo "$name"
    return 0
  done
}

# The name of every file of a release but SHA256SUMS, in the table's order: each target's archive,
# then its Debian and RPM packages.
release_artifacts() { # version
  local name
  for name in "${targets[@]}"; do
    echo "${target_archive[$name]//VERSION/$1}"
    [[ ${target_deb[$name]} == - ]] || echo "plovrix_$1_${target_deb[$name]}.deb"
    [[ ${target_rpm[$name]} == - ]] || echo "plovrix-$1-1.${target_rpm[$name]}.rpm"
  done
}
