#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/<name>_fuzz.cc) in build-fuzz with clang-16 and runs them side
# by side, each for a bounded time on a scratch copy of its seed corpus fuzz/corpus/<name>/.
# Fails when a target finds a crash; the input that crashed is kept in build-fuzz/fuzz-crashes/.
#   tools/fuzz.sh                 15 seconds for each target
#   tools/fuzz.sh --long SECONDS  longer runs
# Without clang-16 it says so and leaves the fuzz targets out; as root on Debian it installs
# clang-16 first.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=15
if [ "${1:-}" = "--long" ]; then
  seconds=${2:?"usage: tools/fuzz.sh [--long SECONDS]"}
fi

. tools/ensure_packages.sh
libfuzzer=/usr/lib/llvm-16/lib/clang/16/lib/linux/libclang_rt.fuzzer-x86_64.a
need_command clang++-16 clang-16
[ -e "$libfuzzer" ] || note_missing "libFuzzer of clang 16" libclang-rt-16-dev
leave_out_without_needs "Fuzz targets"
need_command cmake cmake
need_command make make
need_pkgconfig vterm libvterm-dev
ensure_needs

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPLOVRIX_SANITIZE=ON -DPLOVRIX_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
targets=()
for source in fuzz/*_fuzz.cc; do targets+=("$(basename "$source" .cc)"); done
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]}"

runs=build-fuzz/fuzz-runs
crashes=build-fuzz/fuzz-crashes
rm -rf "$runs"
mkdir -p "$runs" "$crashes"
# Reports name the source lines of a fault.
symbolizer=$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer || true)
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$symbolizer}
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$runs/$target" "$crashes/$target"
  cp -r "fuzz/corpus/${target%_fuzz}" "$runs/$target/corpus"
  # A crash, a sanitizer report, a broken check, a hang of 10 seconds or 2 GB of memory each end
  # the run with a failure and leave the input in the crash directory.
  "build-fuzz/fuzz/$target" "$runs/$target/corpus" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$crashes/$target/" \
    >"$runs/$target/log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "$target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$runs/$target/log" |
      grep -o '[0-9]*$') runs in ${seconds}s, no crash"
  else
    failed=1
    echo "$target: FAILED; log $runs/$target/log, input kept in $crashes/$target/:" >&2
    grep -m1 -A12 -E 'broken check|ERROR: ' "$runs/$target/log" >&2 || tail -20 "$runs/$target/log" >&2
    ls "$crashes/$target" >&2
  fi
done
exit "$failed"
