#!/bin/sh
# Files per second: quixrender --cap over the whole corpus, next to ansilove
# rendering the same files to PNG.
BUILD=${1:-build}
CORPUS=${2:-../shared/corpus/ans}
cd "$(dirname "$0")/.." || exit 1
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
n=$(ls "$CORPUS" | wc -l)
rate() {  # label command...
  label=$1; shift
  start=$(date +%s.%N)
  for f in "$CORPUS"/*; do "$@" "$f" >/dev/null 2>&1; done
  end=$(date +%s.%N)
  awk -v n="$n" -v a="$start" -v b="$end" -v l="$label" 'BEGIN { printf "%s: %.0f files/s over %d files\n", l, n / (b - a), n }'
}
qv() { "$BUILD/quixrender" "$1" --cap "$OUT/x.cap"; }
rate "quixrender --cap" qv
if command -v ansilove >/dev/null 2>&1; then
  al() { ansilove -o "$OUT/x.png" "$1"; }
  rate "ansilove to PNG " al
else
  echo "ansilove to PNG : not installed (apt-get install ansilove)"
fi
