#!/usr/bin/env bash
# Builds plovrix and runs it on a small generated QUORVAN.ZEM in a scratch directory, so the
# repository is never touched. Answer Y to convert, N to decline.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/ensure_packages.sh
ensure_packages cmake g++ make
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build -j"$(nproc)" --target plovrix make_sample >/dev/null
scratch=$(mktemp -d /tmp/plovrix-demo-XXXXXX)
build/make_sample "$scratch/QUORVAN.ZEM"
status=0
(cd "$scratch" && "$OLDPWD/build/plovrix") || status=$?
echo
echo "plovrix ended with status $status. The demo files are in $scratch:"
ls -l "$scratch"
