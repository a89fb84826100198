#!/usr/bin/env bash
# Builds plovrix and runs every test. As root it first installs what the tests need and lacks.
set -euo pipefail
cd "$(dirname "$0")/.."

. tools/ensure_packages.sh
ensure_packages cmake g++ make pkg-config libgtest-dev libvterm-dev util-linux

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600
