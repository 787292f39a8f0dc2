#!/bin/sh
# The animated main menu on a real terminal: quixview in a private tmux
# server, left alone for 20 s. Prints the share of a core it used, its
# wake-ups per second (context switches) and the tmux server's share, and
# beside it, measured over the same seconds, what waking at all costs here:
# a process sleeping 10 ms at a time (the arrows' step) and one sleeping as
# long as the terminal's animation frame (FLOOR_MS, 66.667 ms: 15 a second).
#   sh bench/menu_idle_tmux.sh [build] [seconds] [floor_ms]
BUILD=${1:-build}
SECONDS_IDLE=${2:-20}
FLOOR_MS=${3:-66.667}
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
pid=$(T display -p -t qv '#{pane_pid}')
server=$(T display -p -t qv '#{pid}')
# The sums below lose what a thread that ends meanwhile had counted: the
# silent dummy sound device's thread ends about 2 s after the start, so the
# window opens once it has (or after 5 s), and the arrows have settled.
tasks() { ls /proc/"$1"/task | wc -l; }
i=0
while [ "$(tasks "$pid")" -gt 1 ] && [ $i -lt 50 ]; do i=$((i + 1)); sleep 0.1; done
sleep 1.5
threads=$(tasks "$pid")
# CPU time in ns and wake-ups (context switches) of all of a process's threads.
cpu() { cat /proc/"$1"/task/*/schedstat | awk '{ s += $1 } END { printf "%d", s }'; }
# Wake-ups are the voluntary switches (a sleep ended); preemptions by other
# load are counted apart.
switches() { cat /proc/"$1"/task/*/status | awk '/^voluntary_ctxt_switches/ { s += $2 } END { print s }'; }
preempted() { cat /proc/"$1"/task/*/status | awk '/^nonvoluntary_ctxt_switches/ { s += $2 } END { print s }'; }
floors=$(mktemp)
if [ -x "$BUILD/wake_floor" ]; then
  "$BUILD/wake_floor" "$SECONDS_IDLE" 10 >>"$floors" &
  "$BUILD/wake_floor" "$SECONDS_IDLE" "$FLOOR_MS" >>"$floors" &
fi
c0=$(cpu "$pid"); s0=$(cpu "$server"); w0=$(switches "$pid"); p0=$(preempted "$pid")
sleep "$SECONDS_IDLE"
c1=$(cpu "$pid"); s1=$(cpu "$server"); w1=$(switches "$pid"); p1=$(preempted "$pid")
wait
[ "$(tasks "$pid")" = "$threads" ] || echo "main menu in tmux: a thread came or went while measuring; the figures are off"
awk -v c="$((c1 - c0))" -v s="$((s1 - s0))" -v w="$((w1 - w0))" -v p="$((p1 - p0))" -v t="$SECONDS_IDLE" -v n="$threads" 'BEGIN {
  printf "main menu in tmux, arrows moving, %d s: quixview %.2f %% of a core, %.0f wake-ups/s (%d thread(s); %.0f/s preempted); tmux server %.2f %%\n",
    t, 100 * c / 1e9 / t, w / t, n, p / t, 100 * s / 1e9 / t }'
T kill-server 2>/dev/null
sort "$floors"
rm -f "$floors"
exit 0
