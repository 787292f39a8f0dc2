#!/bin/bash
# quixview in a real window on a private Xvfb, driven with xdotool as a user
# would, its screenshots compared pixel for pixel with the rasterizer's own
# frame of the same screen (window_check).
#   window_test.sh QUIXVIEW WINDOW_CHECK X_CLOSE_WINDOW SOURCE_DIR CASE
set -u
QV=$1 CHECK=$2 CLOSE=$3 SRC=$4 CASE=$5
# A case named *_renderer runs with SDL's renderer presenting, which the
# window leaves for its surface where drawing is software, as on Xvfb.
if [[ $CASE == *_renderer ]]; then
  export QUIXVIEW_PRESENT=renderer
  CASE=${CASE%_renderer}
fi
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "no $tool"; exit 77; }
done

# A case named screen_WxH runs on a screen of that size, else 1920 x 1080.
SCREEN_SIZE=1920x1080
[[ $CASE == screen_* ]] && SCREEN_SIZE=${CASE#screen_}
source "$SRC/tests/support/xvfb.sh"
QV_LOG=$WORK/qv.log
start_xvfb "${SCREEN_SIZE}x24" 0 0

mkdir "$WORK/art"
cp "$SRC/examples/colours.ans" "$WORK/art/colours.ans"
export SDL_AUDIODRIVER=dummy

start() {
  local try
  for try in 1 2 3; do
    "$QV" "$@" </dev/null >"$WORK/qv.log" 2>&1 &
    QPID=$!
    waitfor 30 window_up_or_gone
    window_up && return 0
    # A fresh Xvfb on a busy machine now and then turns SDL's first
    # connection away though it serves others; a second start gets in.
    if kill -0 "$QPID" 2>/dev/null || ! grep -q 'no display for a window' "$WORK/qv.log"; then
      break
    fi
    echo "note: quixview could not open the display on try $try: $(cat "$WORK/qv.log")" >&2
    sleep 1
  done
  fail "no window appeared"
}
window_up_or_gone() {
  window_up || ! kill -0 "$QPID" 2>/dev/null
}
window_up() {
  WID=$(xdotool search --onlyvisible --name '^quixview$' 2>/dev/null | head -1)
  [ -n "$WID" ]
}
# ended_with STATUS WHAT: quixview ends (after WHAT) with that status.
ended_with() {
  waitfor 20 sh -c "! kill -0 $QPID 2>/dev/null" || fail "quixview still runs after $2"
  wait "$QPID"
  local status=$?
  QPID=""
  [ "$status" = "$1" ] || fail "quixview ended with status $status after $2, not $1"
}
key() {
  xdotool key --window "$WID" "$1"
  sleep 0.5
}
# Screenshots until the window shows what window_check expects after KEYS.
shows() {
  local geometry out=""
  for ((try = 0; try < 20; try++)); do
    eval "$(xdotool getwindowgeometry --shell "$WID")"
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -depth 8 "ppm:$WORK/shot.ppm" &&
      out=$("$CHECK" "$WORK/shot.ppm" "$WORK/art" "$@") && { echo "$out"; return 0; }
    sleep 0.5
  done
  cp "$WORK/shot.ppm" "${TMPDIR:-/tmp}/window_test_$CASE.ppm" 2>/dev/null
  fail "the window does not show the expected screen: $out"
}

case "$CASE" in
  menu)
    # No option and no terminal on standard input: the window, at scale 2.
    start "$WORK/art"
    eval "$(xdotool getwindowgeometry --shell "$WID")"
    [ "$WIDTH" = 1440 ] && [ "$HEIGHT" = 800 ] || fail "window is ${WIDTH}x${HEIGHT}, not 1440x800"
    shows
    # Left alone, the arrows go on moving in the window (their frames sent
    # at the slow pace, each a frame the program showed).
    snap() { import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -depth 8 "ppm:$WORK/$1.ppm"; }
    snap first
    moved() { snap now; ! cmp -s "$WORK/first.ppm" "$WORK/now.ppm"; }
    waitfor 5 moved || fail "the arrows do not move"
    shows
    ;;
  screen_*)
    # Twice 720 x 400 only where it fits both across and down: else scale 1.
    start "$WORK/art"
    eval "$(xdotool getwindowgeometry --shell "$WID")"
    [ "$WIDTH" = 720 ] && [ "$HEIGHT" = 400 ] || fail "window is ${WIDTH}x${HEIGHT} on $SCREEN_SIZE, not 720x400"
    ;;
  resize)
    # Resized, the picture takes the largest whole scale that fits, centred
    # on black: 1 in 800 x 450, 2 in 1600 x 900 (which still fits the screen).
    start --window "$WORK/art"
    for size in "800 450" "1600 900"; do
      xdotool windowsize "$WID" $size
      waitfor 10 sh -c "xdotool getwindowgeometry '$WID' | grep -q 'Geometry: ${size/ /x}'" ||
        fail "the window was not resized to $size"
      shows
    done
    ;;
  small)
    # The window asks for no less than the picture at scale 1; made smaller
    # all the same (no window manager here keeps to it), it shows the
    # picture at scale 1, centred and cut, never shrunk by a fraction.
    start --window "$WORK/art"
    xprop -id "$WID" WM_NORMAL_HINTS | grep -q "minimum size: 720 by 400" ||
      fail "no minimum size of 720 x 400: $(xprop -id "$WID" WM_NORMAL_HINTS)"
    xdotool windowsize "$WID" 600 300
    waitfor 10 sh -c "xdotool getwindowgeometry '$WID' | grep -q 'Geometry: 600x300'" ||
      fail "the window was not resized to 600 x 300"
    shows
    ;;
  fullscreen_twice)
    # Alt+Enter twice without a window manager: the window as it was, the
    # picture placed in it as before, not offset and cut.
    start --window "$WORK/art"
    eval "$(xdotool getwindowgeometry --shell "$WID")"
    before="${WIDTH}x${HEIGHT}"
    key alt+Return
    sleep 1
    key alt+Return
    sleep 1
    eval "$(xdotool getwindowgeometry --shell "$WID")"
    [ "${WIDTH}x${HEIGHT}" = "$before" ] || fail "the window is ${WIDTH}x${HEIGHT}, not $before"
    shows
    ;;
  aspect)
    # --aspect: a 4:3 window, the rows spread evenly down.
    start --window --aspect "$WORK/art"
    eval "$(xdotool getwindowgeometry --shell "$WID")"
    [ "$WIDTH" = 1440 ] && [ "$HEIGHT" = 1080 ] || fail "window is ${WIDTH}x${HEIGHT}, not 1440x1080"
    key F3
    key Return
    shows --crt F3 Return
    ;;
  open_files)
    # Files given on the command line: each shown in turn (a picture as
    # Display Ansi, a capture as Display Capture) until a key, then the menu
    # on Display Ansi in the first one's folder, its picker open on that file
    # (listed last, so a picker on the first entry would show another).
    for n in one two; do printf '\e[1;3%dmThe picture in %s.ans\r\n' "${#n}" "$n" >"$WORK/art/$n.ans"; done
    given=$WORK/art/$(ls -U "$WORK/art" | grep '\.ans$' | tail -1)
    python3 -c 'import sys; sys.stdout.buffer.write((b"Q\x1e" * 40 + b"Z\x4f" * 40) * 25)' >"$WORK/art/shot.cap" ||
      fail "no capture made"
    opened=(--open "$given" --open "$WORK/art/shot.cap")
    start --window "$given" "$WORK/art/shot.cap"
    shows --settled "${opened[@]}"
    key Return
    shows --settled "${opened[@]}" Return
    key Return
    shows "${opened[@]}" Return Return
    key Return
    shows "${opened[@]}" Return Return Return
    ;;
  picture)
    start --window "$WORK/art"
    key F3
    key Return
    shows F3 Return
    ;;
  ice)
    # A SAUCE record with the iCE-colour flag: the window shows bit 7 as a
    # bright background, as the rasterizer draws the same frames.
    { printf '\032SAUCE00%83s' ''; printf '\0\0\0\0\001\001\0\0\0\0\0\0\0\0\0\001'
      head -c 22 /dev/zero; } >>"$WORK/art/colours.ans"
    start --window "$WORK/art"
    key F3
    key Return
    shows --ice F3 Return
    ;;
  ctrl_c)
    # Ctrl+C in the window is Ctrl-Break: the program ends with 255.
    start --window "$WORK/art"
    xdotool key --window "$WID" ctrl+c
    ended_with 255 "Ctrl+C"
    ;;
  close)
    start --window "$WORK/art"
    "$CLOSE" "$WID"
    ended_with 129 "its window was closed"  # as on SIGHUP
    ;;
  mouse)
    # Mouse support on: a click on a menu label, at its cell of the scaled
    # picture, chooses that command, as the same click does headless.
    start --window "$WORK/art"
    key m
    key 1
    # The click only once the menu is back: one made while the program is
    # still on its way there is rightly forgotten after a quarter second.
    shows m 1 >/dev/null
    # Display Ansi stands in row 9 from column 38 on; cells are 18 x 32 here.
    xdotool mousemove --window "$WID" $(((38 - 1) * 18 + 9)) $(((9 - 1) * 32 + 16)) click 1
    sleep 0.5
    shows m 1 click:38,9
    ;;
  pointer)
    # Mouse support on: the pointer moved over a screen that stays as it is
    # leaves the cells it stood on as they were.
    start --window "$WORK/art"
    key m
    key 1
    shows m 1 >/dev/null
    for cell in "3 20" "30 5" "4 21"; do
      set -- $cell
      xdotool mousemove --window "$WID" $((($1 - 1) * 18 + 9)) $((($2 - 1) * 32 + 16))
      sleep 0.5
    done
    shows m 1 move:4,21
    ;;
  child)
    # A program run from Execute VGA gets the keys typed in the window; the
    # picker it was chosen from comes back, the keys not queued for it.
    cat >"$WORK/art/ask.exe" <<'SCRIPT'
#!/bin/sh
printf 'Your name? '
read name
printf '%s\n' "$name" >../answer
SCRIPT
    chmod +x "$WORK/art/ask.exe"
    start --window "$WORK/art"
    key F4
    key 1
    key Return
    xdotool type --window "$WID" "Ada"
    key Return
    waitfor 10 test -s "$WORK/answer" || fail "the child got no line"
    [ "$(cat "$WORK/answer")" = Ada ] || fail "the child read '$(cat "$WORK/answer")', not 'Ada'"
    shows F4 1 Return
    ;;
  saver_child)
    # The saver covers a child's screen in the window too, and a lone Shift
    # brings the child's screen back as it was.
    cat >"$WORK/art/still.exe" <<'SCRIPT'
#!/bin/sh
printf '\033[?25lA child that waits.\n'
echo started >../child.started
sleep 300
SCRIPT
    chmod +x "$WORK/art/still.exe"
    start --window "$WORK/art"
    key F10
    for _ in 1 2 3 4; do key minus; done  # 5 minutes down to 1
    key Return
    key F4
    key 1
    key Return
    waitfor 10 test -s "$WORK/child.started" || fail "the child did not start"
    sleep 1
    snap() { eval "$(xdotool getwindowgeometry --shell "$WID")"
             import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$WORK/$1.png"; }
    differ() { compare -metric AE "$WORK/$1.png" "$WORK/$2.png" null: 2>&1 | cut -d' ' -f1; }
    snap child
    covered() { snap now; [ "$(differ child now)" != 0 ]; }
    waitfor 90 covered || fail "the saver never covered the child"
    key shift
    back() { snap now; [ "$(differ child now)" = 0 ]; }
    waitfor 10 back || fail "Shift did not bring the child's screen back ($(differ child now) pixels differ)"
    ;;
  close_child)
    # Closing the window while a child runs ends the child first.
    cat >"$WORK/art/wait.exe" <<'SCRIPT'
#!/bin/sh
trap 'echo hup >../hangup; exit 1' HUP
echo $$ >../child.pid
while :; do sleep 0.1; done
SCRIPT
    chmod +x "$WORK/art/wait.exe"
    start --window "$WORK/art"
    key F4
    key 1
    key Return
    waitfor 10 test -s "$WORK/child.pid" || fail "the child did not start"
    "$CLOSE" "$WID"
    ended_with 129 "its window was closed"  # as on SIGHUP
    [ "$(cat "$WORK/hangup" 2>/dev/null)" = hup ] || fail "the child was not hung up"
    ! kill -0 "$(cat "$WORK/child.pid")" 2>/dev/null || fail "the child still runs"
    ;;
  x_gone|x_gone_child)
    # The X server goes away: the hang-up's way out (status 129), not
    # Xlib's exit(1); a child running then is ended first, though it
    # ignores SIGHUP.
    cat >"$WORK/art/stay.exe" <<'SCRIPT'
#!/bin/sh
trap 'echo hup >../hangup' HUP
echo $$ >../child.pid
while :; do sleep 0.1; done
SCRIPT
    chmod +x "$WORK/art/stay.exe"
    start --window "$WORK/art"
    if [ "$CASE" = x_gone_child ]; then
      key F4
      key 1
      key Return
      waitfor 10 test -s "$WORK/child.pid" || fail "the child did not start"
    fi
    kill "$XPID"
    wait "$XPID" 2>/dev/null
    XPID=""
    ended_with 129 "the X server went"  # as on SIGHUP
    if [ "$CASE" = x_gone_child ]; then
      [ "$(cat "$WORK/hangup" 2>/dev/null)" = hup ] || fail "the child was not hung up"
      child=$(cat "$WORK/child.pid")
      ! [ -e "/proc/$child" ] || [ "$(sed 's/.*) \(.\).*/\1/' "/proc/$child/stat")" = Z ] ||
        fail "the child still runs"
    fi
    ;;
  *)
    echo "unknown case $CASE"
    exit 2
    ;;
esac
echo "ok ($CASE)"
