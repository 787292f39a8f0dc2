#!/bin/bash
# quixview --pixels auto in a real xterm that draws sixel (-ti vt340) on a
# private Xvfb: once the picture is shown, the screenshot must hold
# quixrender's PNG of the same file, every pixel (sixel's whole-percent
# colours within 2 levels), and the end must leave no picture behind.
#   xterm_sixel.sh QUIXVIEW QUIXRENDER PIXEL_SHOT_CHECK SOURCE_DIR   (exit 77: skipped)
set -u
QV=$1 QR=$2 CHECK=$3 SRC=$4
for tool in Xvfb xterm xdotool import; do
  command -v "$tool" >/dev/null || { echo "no $tool"; exit 77; }
done
ART="$SRC/../shared/corpus/ans/ansilove__ave-love.ans"
if [ ! -f "$ART" ]; then
  [ "${CI:-}" = true ] && { echo "FAIL: no corpus at $ART (CI=true)"; exit 1; }
  echo "no corpus"; exit 77
fi
source "$SRC/tests/support/xvfb.sh"
QV_LOG=$WORK/stderr
start_xvfb 1280x1024x24 1279 1023

"$QR" "$ART" --png "$WORK/want.png" || fail "quixrender made no picture"
cat >"$WORK/run.sh" <<RUN
SDL_AUDIODRIVER=dummy "$QV" --pixels auto "$ART" 2>"$WORK/stderr"
echo \$? >"$WORK/rc.tmp" && mv "$WORK/rc.tmp" "$WORK/rc"
exec sleep 600
RUN
# 130 x 40 cells of xterm's 6 x 13 font: room for 720 x 400 pixels.
xterm -ti vt340 -geometry 130x40 -e /bin/bash "$WORK/run.sh" >"$WORK/xterm.log" 2>&1 &
QPID=$!
shows() {
  import -window root -depth 8 "ppm:$WORK/shot.ppm" 2>/dev/null && "$CHECK" "$WORK/shot.ppm" "$WORK/want.png" 2 >"$WORK/check.log"
}
waitfor 30 shows || fail "the screen never held the picture: $(cat "$WORK/check.log")"
cat "$WORK/check.log"
# Esc ends the display; Esc and y leave the viewer.
WID=$(xdotool search --class xterm | head -1)
xdotool windowfocus "$WID" 2>/dev/null
for key in Escape Escape y; do xdotool key "$key"; sleep 0.7; done
waitfor 20 test -s "$WORK/rc" || fail "quixview did not end"
[ "$(cat "$WORK/rc")" = 0 ] || fail "quixview ended with $(cat "$WORK/rc")"
import -window root -depth 8 "ppm:$WORK/after.ppm" 2>/dev/null
"$CHECK" "$WORK/after.ppm" "$WORK/want.png" 2 >/dev/null && fail "the picture stayed after the end"
echo "ok"
