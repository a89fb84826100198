#!/usr/bin/env bash
# Builds the benchmarks (Release, in build-bench/) and runs them all, then prints a summary table
# of every figure with its target.
#
#   bench/run.sh            the full sizes (about 5 minutes on 15 cores)
#   bench/run.sh --quick    smaller sizes (well under a minute)
#
# Needs cmake, a C++20 compiler, pkg-config and libvterm-dev; python3 for the peer converter and
# strace for the system-call counts (each is skipped when missing). Generated record files go to a
# fresh directory under $TMPDIR (or /tmp) and are removed again: the full run needs about 2 GB
# there. Exit status: 0 when every benchmark ran (see the table for targets), 1 when one failed.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-bench"
quick=0
for argument in "$@"; do
  case "$argument" in
    --quick) quick=1 ;;
    -h | --help)
      sed -n '2,12p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    *)
      echo "usage: bench/run.sh [--quick]" >&2
      exit 2
      ;;
  esac
done

jobs="$(nproc 2>/dev/null || echo 2)"
echo "== Building in $build (Release, PLOVRIX_BENCH=ON)"
cmake -S "$root" -B "$build" -DPLOVRIX_BENCH=ON -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" --parallel "$jobs" --target plovrix bench_launch console_bench \
  console_driver conversion_bench > /dev/null

summary="$(mktemp "${TMPDIR:-/tmp}/plovrix-bench-summary-XXXXXX")"
trap 'rm -f "$summary"' EXIT
export PLOVRIX_BENCH_SUMMARY="$summary"

if [[ $quick == 1 ]]; then
  console_options=(--writes 1000000 --runs 5 --passes 3 --idle-seconds 2)
  conversion_options=(--records 100000,1000000 --runs 2 --strace-records 20000)
else
  console_options=(--writes 1000000 --runs 15 --passes 5 --idle-seconds 5)
  conversion_options=(--records 1000000,10000000 --runs 3 --strace-records 100000)
fi
python="$(command -v python3 || true)"

failed=0
started=$SECONDS
echo
echo "== $build/bench/console_driver ${console_options[*]}"
"$build/bench/console_driver" "${console_options[@]}" || failed=1
echo
echo "== $build/bench/conversion_bench ${conversion_options[*]}"
"$build/bench/conversion_bench" "${conversion_options[@]}" --python "$python" || failed=1

echo
echo "== Summary ($(( SECONDS - started )) s, $jobs cores$([[ $quick == 1 ]] && echo ', quick sizes'))"
awk -F '\t' '
  { figure[NR] = $1; measured[NR] = $2; target[NR] = $3; verdict[NR] = $4
    if (length($1) > w1) w1 = length($1); if (length($2) > w2) w2 = length($2)
    if (length($3) > w3) w3 = length($3)
    if ($4 == "MISSED") missed++ }
  END {
    if (w1 < 6) w1 = 6; if (w2 < 8) w2 = 8; if (w3 < 6) w3 = 6
    printf "%-*s  %-*s  %-*s  %s\n", w1, "Figure", w2, "Measured", w3, "Target", "Verdict"
    for (i = 1; i <= NR; ++i)
      printf "%-*s  %-*s  %-*s  %s\n", w1, figure[i], w2, measured[i], w3, target[i], verdict[i]
    printf "\n%d target(s) missed\n", missed
  }' "$summary"
if [[ $failed == 1 ]]; then
  echo "A benchmark failed: see its output above." >&2
fi
exit "$failed"
