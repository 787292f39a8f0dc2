#!/bin/sh
# Runs every benchmark that was built and prints their results as one table.
BUILD=${1:-build}
cd "$(dirname "$0")/.." || exit 1
OUT=$(mktemp -d)
status=0
for b in "$BUILD"/bench_*; do
  [ -x "$b" ] || continue
  echo "running $(basename "$b") ..." >&2
  "$b" --benchmark_out="$OUT/$(basename "$b").json" --benchmark_out_format=json \
    >/dev/null 2>&1 || status=1
done
if command -v python3 >/dev/null 2>&1; then
  python3 bench/summary.py "$OUT"/*.json
else
  cat "$OUT"/*.json
fi
rm -rf "$OUT"
echo
if [ -x "$BUILD/render_race" ]; then
  "$BUILD/render_race" "$BUILD/quixrender" || status=1
fi
sh bench/menu_idle_tmux.sh "$BUILD" || status=1
sh bench/menu_idle_pixels.sh "$BUILD" || status=1
sh bench/menu_idle_window.sh "$BUILD" || status=1
sh bench/child_shell_tmux.sh "$BUILD" || status=1
sh bench/render_vs_ansilove.sh "$BUILD"
if [ -x "$BUILD/art_vs_ansilove" ]; then "$BUILD/art_vs_ansilove" 2 || status=1; fi
sh bench/render_memory.sh "$BUILD" || status=1
exit $status
