#!/bin/sh
# The animated main menu in a window: quixview --window on a private Xvfb,
# left alone for 20 s (mouse support off, so the arrows move). Prints the
# share of a core it used and its wake-ups per second (all its threads,
# context switches), the X server's share beside it, and the floor of a
# process that only wakes every 10 ms.
#   sh bench/menu_idle_window.sh [BUILD [SECONDS]]
BUILD=${1:-build}
SECONDS_IDLE=${2:-20}
cd "$(dirname "$0")/.." || exit 1
BUILD=$(cd "$BUILD" && pwd) || exit 1
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null 2>&1 || { echo "main menu in the window: $tool not installed"; exit 0; }
done
WORK=$(mktemp -d)
XPID="" QPID=""
cleanup() {
  [ -n "$QPID" ] && kill "$QPID" 2>/dev/null && wait "$QPID" 2>/dev/null
  [ -n "$XPID" ] && kill "$XPID" 2>/dev/null && wait "$XPID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$WORK/display" >/dev/null 2>&1 &
XPID=$!
i=0
until [ -s "$WORK/display" ] && DISPLAY=":$(head -1 "$WORK/display")" xdotool mousemove 0 0 2>/dev/null; do
  i=$((i + 1)); [ $i -gt 100 ] && { echo "main menu in the window: Xvfb did not start"; exit 1; }
  sleep 0.1
done
DISPLAY=":$(head -1 "$WORK/display")"
export DISPLAY
# No sound card here: the dummy driver, as a machine without one has.
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
# Mouse support off, as it starts, so the arrows move.
(cd examples && exec "$BUILD/quixview" --window </dev/null >/dev/null 2>&1) &
QPID=$!
i=0
until xdotool search --onlyvisible --name '^quixview$' >/dev/null 2>&1; do
  i=$((i + 1)); [ $i -gt 300 ] && { echo "main menu in the window: no window appeared"; exit 1; }
  sleep 0.1
done
# The menu is up well within this; the audio device rests after 2 s of silence.
sleep 3
pid=$(pgrep -P "$QPID" quixview || echo "$QPID")
# CPU time in ns and wake-ups (context switches) of all of a process's threads.
cpu() { cat /proc/"$1"/task/*/schedstat | awk '{ s += $1 } END { printf "%d", s }'; }
switches() { cat /proc/"$1"/task/*/status | awk '/ctxt_switches/ { s += $2 } END { print s }'; }
threads() { ls /proc/"$1"/task | wc -l; }
c0=$(cpu "$pid"); s0=$(cpu "$XPID"); w0=$(switches "$pid")
sleep "$SECONDS_IDLE"
c1=$(cpu "$pid"); s1=$(cpu "$XPID"); w1=$(switches "$pid")
awk -v c="$((c1 - c0))" -v s="$((s1 - s0))" -v w="$((w1 - w0))" -v t="$SECONDS_IDLE" -v n="$(threads "$pid")" 'BEGIN {
  printf "main menu in the window on Xvfb, arrows moving, %d s: quixview %.2f %% of a core, %.0f wake-ups/s (all %d threads); X server %.2f %%\n",
    t, 100 * c / 1e9 / t, w / t, n, 100 * s / 1e9 / t }'
[ -x "$BUILD/wake_floor" ] && "$BUILD/wake_floor" "$SECONDS_IDLE"
exit 0
