#!/bin/sh
# The animated main menu in a window: quixview --window on a private Xvfb,
# left alone (mouse support off, so the arrows move). Prints the share of a
# core it used and its wake-ups per second (all its threads, voluntary
# context switches; preemptions apart), the share of its X server beside it
# and the two together, and, measured over the same seconds, what waking at
# all costs here: a process sleeping 10 ms at a time and one sleeping as
# long as the window's animation frame (FLOOR_MS, 80 ms).
# Further builds (main's, say) run at the same time, each on an Xvfb of its
# own, so that a loaded machine weighs on all of them alike.
#   sh bench/menu_idle_window.sh [BUILD [SECONDS [OTHER_BUILD ...]]]
#   FLOOR_MS=80 sh bench/menu_idle_window.sh ...
BUILD=${1:-build}
SECONDS_IDLE=${2:-20}
FLOOR_MS=${FLOOR_MS:-80}
[ $# -gt 2 ] && shift 2 || set --
cd "$(dirname "$0")/.." || exit 1
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null 2>&1 || { echo "main menu in the window: $tool not installed"; exit 0; }
done
WORK=$(mktemp -d)
PIDS=""
cleanup() {
  for p in $PIDS; do kill "$p" 2>/dev/null; done
  for p in $PIDS; do wait "$p" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT
# No sound card here: the dummy driver, as a machine without one has.
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

# Starts build $2 as instance $1: its Xvfb, then the viewer in examples/.
start() {
  n=$1 build=$(cd "$2" && pwd) || exit 1
  echo "$build" >"$WORK/$n.build"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$WORK/$n.display" >/dev/null 2>&1 &
  echo $! >"$WORK/$n.xpid"
  PIDS="$PIDS $!"
  i=0
  until [ -s "$WORK/$n.display" ] && DISPLAY=":$(head -1 "$WORK/$n.display")" xdotool mousemove 0 0 2>/dev/null; do
    i=$((i + 1)); [ $i -gt 100 ] && { echo "main menu in the window: Xvfb did not start"; exit 1; }
    sleep 0.1
  done
  # Mouse support off, as it starts, so the arrows move.
  (cd examples && DISPLAY=":$(head -1 "$WORK/$n.display")" exec "$build/quixview" --window </dev/null >/dev/null 2>&1) &
  echo $! >"$WORK/$n.qpid"
  PIDS="$PIDS $!"
}
# Waits for instance $1's window.
shown() {
  i=0
  until DISPLAY=":$(head -1 "$WORK/$1.display")" xdotool search --onlyvisible --name '^quixview$' >/dev/null 2>&1; do
    i=$((i + 1)); [ $i -gt 300 ] && { echo "main menu in the window: no window appeared"; exit 1; }
    sleep 0.1
  done
}

# CPU time in ns, wake-ups and preemptions of all of a process's threads.
cpu() { cat /proc/"$1"/task/*/schedstat | awk '{ s += $1 } END { printf "%d", s }'; }
switches() { cat /proc/"$1"/task/*/status | awk '/^voluntary_ctxt_switches/ { s += $2 } END { print s }'; }
preempted() { cat /proc/"$1"/task/*/status | awk '/^nonvoluntary_ctxt_switches/ { s += $2 } END { print s }'; }
threads() { ls /proc/"$1"/task | wc -l; }
# The viewer's own threads that woke, with how often: "name:count ...".
woke() { for t in /proc/"$1"/task/*; do
  printf '%s:%s:%s\n' "${t##*/}" "$(cat "$t/comm")" "$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$t/status")"; done; }
sample() {
  n=$1
  qpid=$(cat "$WORK/$n.qpid")
  pid=$(pgrep -P "$qpid" quixview || echo "$qpid")
  echo "$pid" >"$WORK/$n.pid"
  echo "$(cpu "$pid") $(switches "$pid") $(preempted "$pid") $(cpu "$(cat "$WORK/$n.xpid")")" >>"$WORK/$n.samples"
  woke "$pid" >>"$WORK/$n.woke"
}

count=0
for b in "$BUILD" "$@"; do start $count "$b"; count=$((count + 1)); done
n=0; while [ $n -lt $count ]; do shown $n; n=$((n + 1)); done
# The menu is up well within this; the audio device rests after 2 s of silence.
sleep 3
floors="$WORK/floors"
FLOOR=$(cat "$WORK/0.build")/wake_floor
FLOORS=""
if [ -x "$FLOOR" ]; then
  "$FLOOR" "$SECONDS_IDLE" 10 >>"$floors" &
  FLOORS="$!"
  "$FLOOR" "$SECONDS_IDLE" "$FLOOR_MS" >>"$floors" &
  FLOORS="$FLOORS $!"
fi
n=0; while [ $n -lt $count ]; do sample $n; n=$((n + 1)); done
sleep "$SECONDS_IDLE"
n=0; while [ $n -lt $count ]; do sample $n; n=$((n + 1)); done
for p in $FLOORS; do wait "$p"; done
n=0
while [ $n -lt $count ]; do
  pid=$(cat "$WORK/$n.pid")
  busy=$(awk -F: -v t="$SECONDS_IDLE" '{ c[$1]++; v[$1, c[$1]] = $3; name[$1] = $2 }
    END { for (k in c) if (c[k] == 2) d[name[k]] += v[k, 2] - v[k, 1]
      for (m in d) if (d[m] > 0) printf " %s %.1f/s", m, d[m] / t }' "$WORK/$n.woke")
  awk -v t="$SECONDS_IDLE" -v n="$(threads "$pid")" -v b="$(cat "$WORK/$n.build")" -v busy="$busy" 'NR == 1 { c0 = $1; w0 = $2; p0 = $3; s0 = $4 }
    NR == 2 { c = $1 - c0; w = $2 - w0; p = $3 - p0; s = $4 - s0 }
    END { printf "main menu in the window on Xvfb, arrows moving, %d s, %s: quixview %.2f %% of a core, %.1f wake-ups/s (all %d threads;%s; %.1f/s preempted); X server %.2f %%; both %.2f %%\n",
      t, b, 100 * c / 1e9 / t, w / t, n, busy, p / t, 100 * s / 1e9 / t, 100 * (c + s) / 1e9 / t }' "$WORK/$n.samples"
  n=$((n + 1))
done
[ -s "$floors" ] && sort "$floors"
exit 0
