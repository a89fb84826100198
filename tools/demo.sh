#!/usr/bin/env bash
# Builds plovrix and runs it on a small generated QUORVAN.ZEM in a scratch directory, so the
# repository is never touched. Answer Y to convert, N to decline. Builds in build-demo/, its own
# build directory, so it never changes the configuration tools/test.sh keeps in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/ensure_packages.sh
need_command cmake cmake
need_command c++ g++
need_command make make
ensure_needs
cmake -S . -B build-demo -DBUILD_TESTING=OFF >/dev/null
cmake --build build-demo -j"$(nproc)" --target plovrix make_sample >/dev/null
scratch=$(mktemp -d /tmp/plovrix-demo-XXXXXX)
build-demo/tools/make_sample "$scratch/QUORVAN.ZEM"
status=0
(cd "$scratch" && "$OLDPWD/build-demo/plovrix") || status=$?
echo
echo "plovrix ended with status $status. The demo files are in $scratch:"
ls -l "$scratch"
