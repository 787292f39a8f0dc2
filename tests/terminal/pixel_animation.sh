#!/bin/bash
# A menu's moving arrows through the pixel presenter in a real terminal on a
# private Xvfb: kitty (its images kept, placed again, stacked and deleted)
# or xterm -ti vt340 (sixel): once the animation has ended, the screenshot
# must hold the last frame, every pixel, with no arrow left behind.
#   pixel_animation.sh kitty|xterm PIXEL_ANIMATION PIXEL_SHOT_CHECK SOURCE_DIR   (exit 77: skipped)
set -u
TERMINAL=$1 ANIMATION=$2 CHECK=$3 SRC=$4
for tool in Xvfb xdotool import "$TERMINAL"; do
  command -v "$tool" >/dev/null || { echo "no $tool"; exit 77; }
done
source "$SRC/tests/support/xvfb.sh"
QV_LOG=$WORK/stderr
start_xvfb 1280x1024x24 1279 1023

case $TERMINAL in
  kitty) PROTOCOL=kitty TOLERANCE=0 ;;
  xterm) PROTOCOL=sixel TOLERANCE=2 ;;  # sixel's colours are whole percents
  *) fail "no such terminal: $TERMINAL" ;;
esac
cat >"$WORK/run.sh" <<RUN
exec "$ANIMATION" $PROTOCOL "$WORK/want.png" 2>"$WORK/stderr"
RUN
if [ "$TERMINAL" = kitty ]; then
  # No GPU here: Mesa draws in software.
  LIBGL_ALWAYS_SOFTWARE=1 kitty --config NONE -o remember_window_size=no \
    -o initial_window_width=1100 -o initial_window_height=700 /bin/bash "$WORK/run.sh" \
    >"$WORK/terminal.log" 2>&1 &
else
  # 130 x 40 cells of xterm's 6 x 13 font: room for 720 x 400 pixels.
  xterm -ti vt340 -geometry 130x40 -e /bin/bash "$WORK/run.sh" >"$WORK/terminal.log" 2>&1 &
fi
QPID=$!
if ! waitfor 30 test -s "$WORK/want.png"; then
  # A terminal that cannot open here (kitty needs OpenGL 3.3) says so.
  kill -0 "$QPID" 2>/dev/null || { echo "$TERMINAL did not start: $(head -3 "$WORK/terminal.log")"; exit 77; }
  fail "the animation did not end"
fi
shows() {
  import -window root -depth 8 "ppm:$WORK/shot.ppm" 2>/dev/null &&
    "$CHECK" "$WORK/shot.ppm" "$WORK/want.png" "$TOLERANCE" >"$WORK/check.log"
}
waitfor 20 shows || fail "the screen never held the last frame: $(cat "$WORK/check.log")"
cat "$WORK/check.log"
echo "ok"
