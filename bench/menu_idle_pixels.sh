#!/bin/sh
# The animated main menu in pixels: quixview --pixels sixel in a real xterm
# (-ti vt340) on a private Xvfb, left alone, then the same with characters.
# Prints the share of a core quixview used each way, and xterm's.
BUILD=${1:-build}
SECONDS_IDLE=${2:-20}
cd "$(dirname "$0")/.." || exit 1
for tool in Xvfb xterm; do
  command -v $tool >/dev/null 2>&1 || { echo "main menu in pixels: $tool not installed"; exit 0; }
done
WORK=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$WORK/display" >/dev/null 2>&1 &
XPID=$!
trap 'kill $XPID 2>/dev/null; rm -rf "$WORK"' EXIT
i=0
until [ -s "$WORK/display" ]; do i=$((i + 1)); [ $i -gt 100 ] && exit 1; sleep 0.1; done
export DISPLAY=":$(head -1 "$WORK/display")"
cpu() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d", s }'; }
QV=$(pwd)/$BUILD/quixview
for pixels in sixel off; do
  printf 'cd examples && echo $$ >"%s/pid" && exec env SDL_AUDIODRIVER=dummy "%s" --pixels %s\n' \
    "$WORK" "$QV" "$pixels" >"$WORK/run.sh"
  rm -f "$WORK/pid"
  xterm -ti vt340 -geometry 130x40 -e /bin/sh "$WORK/run.sh" 2>/dev/null &
  TPID=$!
  i=0
  until [ -s "$WORK/pid" ]; do i=$((i + 1)); [ $i -gt 100 ] && exit 1; sleep 0.1; done
  sleep 2
  pid=$(cat "$WORK/pid")
  c0=$(cpu "$pid"); x0=$(cpu "$TPID")
  sleep "$SECONDS_IDLE"
  c1=$(cpu "$pid"); x1=$(cpu "$TPID")
  awk -v p="$pixels" -v c="$((c1 - c0))" -v x="$((x1 - x0))" -v t="$SECONDS_IDLE" 'BEGIN {
    printf "main menu in xterm, --pixels %s, %d s: quixview %.2f %% of a core; xterm %.2f %%\n",
      p, t, 100 * c / 1e9 / t, 100 * x / 1e9 / t }'
  kill "$TPID" 2>/dev/null
  wait "$TPID" 2>/dev/null
done
exit 0
