#!/bin/sh
# The animated main menu on a real terminal: quixview in a private tmux
# server, left alone for 20 s. Prints the share of a core it used, its
# wake-ups per second (context switches) and the tmux server's share.
BUILD=${1:-build}
SECONDS_IDLE=${2:-20}
cd "$(dirname "$0")/.." || exit 1
command -v tmux >/dev/null 2>&1 || { echo "main menu in tmux: tmux not installed"; exit 0; }
SOCKET="qvbench-$$"
T() { tmux -L "$SOCKET" -f /dev/null "$@"; }
trap 'T kill-server 2>/dev/null' EXIT
T new-session -d -s qv -x 100 -y 30 "cd examples && exec ../$BUILD/quixview"
i=0
until T capture-pane -p -t qv 2>/dev/null | grep -q 'Change Directory'; do
  i=$((i + 1)); [ $i -gt 100 ] && { echo "main menu in tmux: the menu never showed"; exit 1; }
  sleep 0.1
done
sleep 1
pid=$(T display -p -t qv '#{pane_pid}')
server=$(T display -p -t qv '#{pid}')
# CPU time in ns and wake-ups (context switches) of all of a process's threads.
cpu() { cat /proc/"$1"/task/*/schedstat | awk '{ s += $1 } END { printf "%d", s }'; }
switches() { cat /proc/"$1"/task/*/status | awk '/ctxt_switches/ { s += $2 } END { print s }'; }
c0=$(cpu "$pid"); s0=$(cpu "$server"); w0=$(switches "$pid")
sleep "$SECONDS_IDLE"
c1=$(cpu "$pid"); s1=$(cpu "$server"); w1=$(switches "$pid")
awk -v c="$((c1 - c0))" -v s="$((s1 - s0))" -v w="$((w1 - w0))" -v t="$SECONDS_IDLE" 'BEGIN {
  printf "main menu in tmux, arrows moving, %d s: quixview %.2f %% of a core, %.0f wake-ups/s (all threads); tmux server %.2f %%\n",
    t, 100 * c / 1e9 / t, w / t, 100 * s / 1e9 / t }'
T kill-server 2>/dev/null
[ -x "$BUILD/wake_floor" ] && "$BUILD/wake_floor" "$SECONDS_IDLE"
exit 0
