#!/bin/sh
# Runs every benchmark that was built and prints their results.
BUILD=${1:-build}
cd "$(dirname "$0")/.." || exit 1
status=0
for b in "$BUILD"/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true || status=1
done
exit $status
