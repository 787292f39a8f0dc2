#!/bin/bash
# Runs the real quixview in a tmux pane, in a fresh directory holding the
# bundled gallery, and drives it with keys and SGR mouse reports as a user
# would. Usage: e2e.sh QUIXVIEW SOURCE_DIR CASE     (exit 77: skipped)
set -u
QV=$1
SRC=$2
CASE=$3
source "$(dirname "$0")/lib.sh"
pane() { T capture-pane -p -t qv; }
# row N (1-based) of the pane holds TEXT starting at column C
at() { pane | sed -n "$2p" | cut -c"$1"- | grep -qF -- "$3"; }
key() { T send-keys -t qv "$@"; sleep 0.15; }
# A click: press and release of the left button at column, row (1-based).
click() {
  T send-keys -t qv -l $'\e'"[<0;$1;$2M"
  sleep 0.05
  T send-keys -t qv -l $'\e'"[<0;$1;$2m"
  sleep 0.3
}
expect_screen() { waitfor "${2:-10}" shows "$1" || fail "expected \"$1\" on the screen"; }

mkdir -p "$WORK/gallery"
cp "$SRC"/examples/* "$WORK/gallery/" 2>/dev/null
cat >"$WORK/run.sh" <<RUN
cd "$WORK/gallery"
stty -g >"$WORK/before"
SDL_AUDIODRIVER=dummy "$QV" 2>"$WORK/stderr"
echo \$? >"$WORK/rc.tmp" && mv "$WORK/rc.tmp" "$WORK/rc"
stty -g >"$WORK/after"
exec sleep 600
RUN

ROWS=25
[ "$CASE" = settings ] && ROWS=50
T new-session -d -s qv -x 80 -y $ROWS "/bin/bash $WORK/run.sh" || fail "tmux did not start"
OFF=$(( (ROWS - 25) / 2 ))  # the 25-row menu is centred in a taller pane
row() { echo $(($1 + OFF)); }
waitfor 10 alternate 1 || fail "quixview never entered the alternate screen"
expect_screen "<QuiX> ANSi Viewer"

menu_is_back() { waitfor 10 at 33 "$(row 11)" "Display Capture" || fail "the main menu did not come back"; }

leave_with_yes() {
  key Escape
  expect_screen "EXIT to DOS"
  key y
  waitfor 10 test -f "$WORK/rc" || fail "quixview did not end"
  [ "$(cat "$WORK/rc")" = 0 ] || fail "exit status $(cat "$WORK/rc")"
  alternate 0 || fail "still on the alternate screen"
  [ "$(flag cursor_flag)" = 1 ] || fail "cursor left hidden"
  [ "$(flag mouse_any_flag)" = 0 ] || fail "mouse tracking left on"
  cmp -s "$WORK/before" "$WORK/after" || fail "termios changed"
}

case $CASE in
  menu)
    labels=("Change Directory" "Change File Mask" "Display Ansi" "Execute VGA" "Display Capture"
            "Play/Stop MOD" "Change Delay" "Change Video Mode" "Change MOD Volume"
            "Screen Saver Timer" "HELP & Information" "Mouse On/Off" "Exit to Dos/Shell")
    for i in "${!labels[@]}"; do
      at 33 $(row $((i + 7))) "${labels[$i]}" || fail "label $((i + 1)) not on row $((i + 7))"
    done
    key F3
    expect_screen "[ESC]=EXIT"
    key Escape
    menu_is_back
    key Down
    key Down
    key Enter
    expect_screen "[ESC]=EXIT" && key Escape
    menu_is_back
    # Mouse support on, then a click on the label of Display Ansi (row 9).
    key m
    expect_screen "MOUSE SUPPORT"
    key 1
    expect_screen "Microsoft of Compatable Installed"
    menu_is_back
    click 40 "$(row 9)"
    expect_screen "[ESC]=EXIT"
    click 49 "$(row 24)"  # the picker's ESC hot cell
    menu_is_back
    leave_with_yes
    ;;
  *) echo "unknown case $CASE"; exit 2 ;;
esac
echo "ok ($CASE)"
