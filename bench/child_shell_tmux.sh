#!/bin/sh
# A child's output to the screen: `cat` of a 100 MB text file in the shell of
# quixview's exit dialog against the same `cat` in a plain tmux pane, both in
# private tmux servers of the same size, in the same run; then the share of a
# core quixview (with its emulator process) uses while that shell waits idle.
#   child_shell_tmux.sh BUILD [MEGABYTES] [IDLE_SECONDS]
BUILD=${1:-build}
MB=${2:-100}
IDLE=${3:-10}
cd "$(dirname "$0")/.." || exit 1
command -v tmux >/dev/null 2>&1 || { echo "child shell in tmux: tmux not installed"; exit 0; }
ROOT=$(pwd)
WORK=$(mktemp -d)
SOCKET="qvchild-$$"
T() { tmux -L "$SOCKET" -f /dev/null "$@"; }
trap 'T kill-server 2>/dev/null; rm -rf "$WORK"' EXIT
yes "The quick brown fox jumps over the lazy dog; 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ." |
  head -c $((MB * 1000000)) >"$WORK/big.txt"
waitfor() {  # waitfor SECONDS COMMAND...
  n=$(($1 * 10)); shift
  while [ $n -gt 0 ]; do "$@" && return 0; sleep 0.1; n=$((n - 1)); done
  return 1
}
# The command both shells run: the time cat takes, in ns, into a file.
timed() {
  echo "s=\$(date +%s%N); cat $WORK/big.txt; e=\$(date +%s%N); echo \$((e - s)) > $WORK/$1.ns"
}

T new-session -d -s plain -x 120 -y 40 "exec /bin/sh"
sleep 0.5
T send-keys -t plain "$(timed plain)" Enter
waitfor 600 test -s "$WORK/plain.ns" || { echo "child shell in tmux: plain cat never ended"; exit 1; }

T new-session -d -s qv -x 120 -y 40 "cd $ROOT/examples && QUIXVIEW_SHELL=/bin/sh exec $ROOT/$BUILD/quixview"
waitfor 10 sh -c "tmux -L $SOCKET capture-pane -p -t qv | grep -q 'Change Directory'" ||
  { echo "child shell in tmux: the menu never showed"; exit 1; }
T send-keys -t qv Escape
sleep 0.5
T send-keys -t qv s
waitfor 10 sh -c "tmux -L $SOCKET capture-pane -p -t qv | grep -q 'EXIT to Return'" ||
  { echo "child shell in tmux: no shell"; exit 1; }
T send-keys -t qv "$(timed viewer)" Enter
waitfor 600 test -s "$WORK/viewer.ns" || { echo "child shell in tmux: cat in quixview never ended"; exit 1; }

pid=$(T display -p -t qv '#{pane_pid}')
# The viewer and its emulator process together.
emu=$(pgrep -P "$pid" -x quixview-vt)
cpu() { for p in "$@"; do cat /proc/"$p"/task/*/schedstat; done | awk '{ s += $1 } END { printf "%.0f", s }'; }
switches() { for p in "$@"; do cat /proc/"$p"/task/*/status; done | awk '/ctxt_switches/ { s += $2 } END { print s }'; }
sleep 1
c0=$(cpu $pid $emu); w0=$(switches $pid $emu)
sleep "$IDLE"
c1=$(cpu $pid $emu); w1=$(switches $pid $emu)
awk -v p="$(cat "$WORK/plain.ns")" -v v="$(cat "$WORK/viewer.ns")" -v mb="$MB" \
  -v c="$((c1 - c0))" -v w="$((w1 - w0))" -v t="$IDLE" 'BEGIN {
  printf "cat of %d MB in a shell: plain tmux %.2f s (%.0f MB/s), in quixview %.2f s (%.0f MB/s): %.2f times the plain time\n",
    mb, p / 1e9, mb / (p / 1e9), v / 1e9, mb / (v / 1e9), v / p
  printf "idle shell inside quixview, %d s: %.2f %% of a core, %.0f wake-ups/s (all threads)\n",
    t, 100 * c / 1e9 / t, w / t }'
T send-keys -t qv "exit" Enter
sleep 0.5
T kill-server 2>/dev/null
exit 0
