#!/usr/bin/env bash
# Runs every benchmark program of a build briefly, to see that each still
# works: fails when one exits non-zero, runs past its deadline, runs nothing
# or reports an error (Google Benchmark's SkipWithError, error_occurred in its
# JSON report, with exit code 0). The figures of such a run are not
# measurements.
# Usage: scripts/bench-smoke.sh [build-dir]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"

shopt -s nullglob
programs=("$build"/bench/*_bench)
if [ ${#programs[@]} -eq 0 ]; then
  echo "bench-smoke: no benchmark programs in $build/bench"
  exit 1
fi

reports="$build/bench-smoke"
mkdir -p "$reports"
status=0
for program in "${programs[@]}"; do
  [ -x "$program" ] || continue
  name="$(basename "$program")"
  report="$reports/$name.json"
  rm -f "$report"
  options=(--benchmark_min_time=0.01 --benchmark_out="$report" --benchmark_out_format=json)
  # Its slow link (250 kB/s, 2 ms a block) runs three updates of 9 s each; the
  # fast link runs the same code.
  [ "$name" = firmware_update_bench ] && options+=(--benchmark_filter='ZeroLatency|ModelledLink/1000000/')
  echo "== $name"
  if ! timeout 120 "$program" "${options[@]}"; then
    echo "bench-smoke: $name failed (exit code or deadline)"
    status=1
  elif ! grep -q '"name":' "$report"; then
    echo "bench-smoke: $name ran no benchmark"
    status=1
  elif grep -q '"error_occurred": true' "$report"; then
    echo "bench-smoke: $name reported an error:"
    awk '/"name":/ { name = $0 } /"error_message":/ { print name; print }' "$report"
    status=1
  fi
done
exit $status
