#!/bin/sh
# Runs every fuzz target built in BUILD_DIR for SECONDS each on its seeds
# (and, for the display, the ANSI corpus when it is there). New inputs go to
# a scratch corpus in /tmp, never to the seeds. Fails when a target finds a
# crash; the crashing input is kept and named.
#   tests/fuzz/run_all.sh BUILD_DIR SECONDS
set -u
if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR SECONDS" >&2
  exit 2
fi
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
corpus=${QV_CORPUS_DIR:-$root/../shared/corpus}
scratch=$(mktemp -d /tmp/qv-fuzz.XXXXXX)
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

# The longest input each target is given: a capture may exceed text memory,
# a program the largest COM file.
max_len() {
  case $1 in
    display) echo 65536 ;;
    capture) echo 40000 ;;
    program_head) echo 70000 ;;
    mask) echo 64 ;;
    binarytext | xbin | artworx | icedraw | pcboard | tundradraw) echo 65536 ;;
    *) echo 4096 ;;
  esac
}

failed=0
found=0
for exe in "$build"/fuzz_*; do
  [ -x "$exe" ] && [ -f "$exe" ] || continue
  name=${exe##*/fuzz_}
  found=$((found + 1))
  mkdir -p "$scratch/$name/corpus" "$scratch/$name/artifacts"
  set -- "$scratch/$name/corpus"
  [ -d "$here/seeds/$name" ] && set -- "$@" "$here/seeds/$name"
  [ "$name" = display ] && [ -d "$corpus/ans" ] && set -- "$@" "$corpus/ans"
  case $name in
    sauce | binarytext | xbin | artworx | icedraw | pcboard | tundradraw)
      [ -d "$corpus/formats" ] && set -- "$@" "$corpus/formats" ;;
  esac
  log=$scratch/$name/log
  "$exe" -max_total_time="$seconds" -max_len="$(max_len "$name")" -timeout=20 \
    -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$scratch/$name/artifacts/" "$@" >"$log" 2>&1
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  if [ $rc -eq 0 ]; then
    echo "fuzz $name: ok, ${runs:-?} runs, ${rate:-?} exec/s"
  else
    failed=1
    echo "fuzz $name: FAILED (exit $rc) after ${runs:-?} runs; log $log"
    for a in "$scratch/$name/artifacts/"*; do
      [ -f "$a" ] && echo "  input: $a"
    done
    grep -m 5 -E "ERROR|runtime error|$name: " "$log" | sed 's/^/  /'
  fi
done

if [ $found -eq 0 ]; then
  echo "no fuzz targets in $build (configure with -DQV_FUZZ=ON and clang)" >&2
  exit 1
fi
if [ $failed -eq 0 ]; then
  rm -rf "$scratch"
else
  echo "crash inputs and logs kept in $scratch"
fi
exit $failed
