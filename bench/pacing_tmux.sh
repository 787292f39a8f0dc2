#!/bin/sh
# A file drawn at a character delay on a real terminal: quixview in a private
# tmux server draws 4000 ordinary characters (2000 waits of the delay) at
# delays of 1, 5 and 20 ms. The pane's output is timestamped as tmux passes
# it on; the time from the first frame with the file's text to the drawing's
# last frame is compared with the waits' sum. Prints the error and quixview's wake-ups a
# second while it drew.
#   sh bench/pacing_tmux.sh [build] [delays...]
BUILD=${1:-build}
[ $# -gt 0 ] && shift
DELAYS=${*:-1 5 20}
cd "$(dirname "$0")/.." || exit 1
command -v tmux >/dev/null 2>&1 || { echo "pacing in tmux: tmux not installed"; exit 0; }
command -v python3 >/dev/null 2>&1 || { echo "pacing in tmux: python3 not installed"; exit 0; }
ROOT=$(pwd)
WORK=$(mktemp -d)
SOCKET="qvpace-$$"
T() { tmux -L "$SOCKET" -f /dev/null "$@"; }
trap 'T kill-server 2>/dev/null; rm -rf "$WORK"' EXIT
mkdir "$WORK/art"
python3 -c 'import sys; sys.stdout.write("x" * 4000)' >"$WORK/art/paced.ans"
# Writes "seconds had-x" for every piece of output it is given.
cat >"$WORK/stamp.py" <<'PY'
import os, sys, time
out = open(sys.argv[1], "w")
while True:
    b = os.read(0, 65536)
    if not b:
        break
    out.write("%.6f %d\n" % (time.monotonic(), b.count(b"x")))
    out.flush()
PY
shows() { T capture-pane -p -t qv | grep -qF -- "$1"; }
waitfor() {
  n=0
  until shows "$2"; do
    n=$((n + 1)); [ $n -gt $(($1 * 10)) ] && return 1
    sleep 0.1
  done
}
key() { T send-keys -t qv "$@"; sleep 0.2; }
for delay in $DELAYS; do
  T new-session -d -s qv -x 100 -y 30 "cd '$WORK/art' && exec '$ROOT/$BUILD/quixview'"
  waitfor 10 "Change Directory" || { echo "pacing in tmux: the menu never showed"; exit 1; }
  key F7
  waitfor 5 "METER(ms)" || { echo "pacing in tmux: no delay dialog"; exit 1; }
  key PPage
  key NPage
  i=0
  while [ $i -lt "$delay" ]; do key Up; i=$((i + 1)); done
  key Enter
  waitfor 5 "Display Capture" || { echo "pacing in tmux: the menu did not come back"; exit 1; }
  key F3
  waitfor 5 "paced" || { echo "pacing in tmux: the picker does not show the file"; exit 1; }
  pid=$(T display -p -t qv '#{pane_pid}')
  T pipe-pane -o -t qv "exec python3 '$WORK/stamp.py' '$WORK/stamps'"
  sleep 0.5
  w0=$(awk '/^voluntary_ctxt_switches/ { print $2 }' /proc/"$pid"/status)
  T send-keys -t qv Enter
  expected=$((2000 * delay))
  sleep $((expected / 1000 + 2))
  w1=$(awk '/^voluntary_ctxt_switches/ { print $2 }' /proc/"$pid"/status)
  T pipe-pane -t qv
  sleep 0.2
  awk -v d="$delay" -v e="$expected" -v w="$((w1 - w0))" '
    # The drawing starts with the first output that has its text and ends
    # with the last frame before the pane falls quiet: that frame may carry
    # no "x" at all (the end scrolls rows of x onto rows of x, and only the
    # blanks below them are sent).
    first == "" && $2 > 0 { first = $1; last = $1; next }
    first != "" && !quiet { if ($1 - last > 0.2) quiet = 1; else last = $1 }
    END {
      if (first == "") { print "pacing in tmux, delay " d " ms: nothing drawn"; exit }
      took = (last - first) * 1000
      printf "pacing in tmux, 4000 characters at %d ms: %.1f ms for %d ms, error %+.3f %%, %.0f wake-ups/s\n",
        d, took, e, 100 * (took - e) / e, w / (took / 1000)
    }' "$WORK/stamps"
  rm -f "$WORK/stamps"
  T kill-server 2>/dev/null
  sleep 0.3
done
exit 0
