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
cp "$SRC"/examples/*.ans "$SRC"/examples/*.mod "$WORK/gallery/" 2>/dev/null
# A program for Execute VGA: a native script under a DOS name.
printf '#!/bin/sh\necho ran > "%s/gallery/ran.txt"\n' "$WORK" >"$WORK/gallery/HELLO.EXE"
chmod +x "$WORK/gallery/HELLO.EXE"
# A file quixview may not read. Root reads any file through two capabilities,
# so then quixview runs without them.
AS=
if [ "$CASE" = runtime_error ]; then
  echo "no entry" >"$WORK/gallery/locked.ans"
  chmod 0 "$WORK/gallery/locked.ans"
  [ "$(id -u)" = 0 ] && AS="setpriv --bounding-set=-dac_override,-dac_read_search"
fi
# Long names, as art collections have them: listed under their 8.3 aliases.
if [ "$CASE" = long_names ]; then
  mv "$WORK/gallery/colours.ans" "$WORK/gallery/The Colour Chart.ans"
  mv "$WORK/gallery/blink.ans" "$WORK/gallery/the-blinking-one.ansi"
fi
# Files given on the command line: three pictures in a folder (the one given
# listed last, so a picker that opened on the first entry would show another)
# and a capture of a known pattern.
ARGS=
if [ "$CASE" = open_files ]; then
  mkdir "$WORK/gallery/art"
  for n in one two three; do
    printf '\e[1;33mThe picture in %s.ans\r\n' "$n" >"$WORK/gallery/art/$n.ans"
  done
  given=$(ls -U "$WORK/gallery/art" | tail -1)
  python3 -c 'import sys; sys.stdout.buffer.write((b"Q\x1e" * 40 + b"Z\x4f" * 40) * 25)' \
    >"$WORK/gallery/shot.cap"
  ARGS="art/$given shot.cap"
fi
LIMIT=
[ "$CASE" = file_size_limit ] && LIMIT="ulimit -f 2;"  # 2 KiB: a capture does not fit
AUDIO=SDL_AUDIODRIVER=dummy
if [ "$CASE" = audio_file_size_limit ]; then
  # PulseAudio's client sizes a shared memory file of 64 MiB as it starts,
  # server or none, past the limit.
  LIMIT="ulimit -f 2;"
  AUDIO="SDL_AUDIODRIVER=pulseaudio"
fi
cat >"$WORK/run.sh" <<RUN
cd "$WORK/gallery"
stty -g >"$WORK/before"
$LIMIT SHELL=/bin/sh $AUDIO $AS "$QV" $ARGS 2>"$WORK/stderr"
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
if [ "$CASE" = open_files ]; then
  # Each given file first, as Display Ansi and Display Capture show them.
  waitfor 20 at 1 1 "The picture in $given" || fail "the first file is not shown"
  sleep 1
  shows "<QuiX> ANSi Viewer" && fail "the menu came before the end wait"
  T send-keys -t qv Enter
  waitfor 10 at 1 1 "$(printf 'Q%.0s' {1..40})Z" || fail "the capture is not shown"
  T send-keys -t qv Enter
fi
expect_screen "<QuiX> ANSi Viewer"

menu_is_back() { waitfor 10 at 33 "$(row 11)" "Display Capture" || fail "the main menu did not come back"; }

# quixview ended with the status given, and the terminal is as it was.
expect_ended() {
  waitfor 10 test -f "$WORK/rc" || fail "quixview did not end"
  [ "$(cat "$WORK/rc")" = "$1" ] || fail "exit status $(cat "$WORK/rc"), expected $1"
  waitfor 5 test -f "$WORK/after" || fail "no stty after quixview"
  alternate 0 || fail "still on the alternate screen"
  [ "$(flag cursor_flag)" = 1 ] || fail "cursor left hidden"
  [ "$(flag mouse_any_flag)" = 0 ] || fail "mouse tracking left on"
  cmp -s "$WORK/before" "$WORK/after" || fail "termios changed"
}

leave_with_yes() {
  key Escape
  expect_screen "EXIT to DOS"
  key y
  expect_ended 0
}

# Execute VGA, the EXE list, HELLO.EXE runs, the picker comes back; then the menu.
run_hello() {
  key F4
  expect_screen "DISPLAY VGA"
  key 1
  expect_screen "HELLO.EXE"
  key Enter
  waitfor 10 test -f "$WORK/gallery/ran.txt" || fail "the program did not run"
  sleep 0.5
  waitfor 10 alternate 1 || fail "the screen was not taken back after the program"
  expect_screen "HELLO.EXE"
  expect_screen "[ESC]=EXIT"
  key Escape
  menu_is_back
}

# Display Capture on file0.cap shows exactly the screen $picture.
view_capture() {
  key F5
  expect_screen "file0.cap"
  key Enter
  waitfor 10 test "$(pane)" = "$1" || fail "the capture does not show the picture"
  key Enter
  expect_screen "[ESC]=EXIT"
  key Escape
  menu_is_back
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
  display_capture)
    # Display Ansi on the gallery: the second name, drawn, a snapshot at the
    # end, then Display Capture shows that snapshot.
    key F3
    expect_screen "[ESC]=EXIT"
    second=$(pane | sed -n 3p | cut -c3-14 | sed 's/ *$//')
    [ -n "$second" ] || fail "no second name in the picker"
    key Down
    key Enter
    waitfor 40 test -n "$(pane | grep -v '^ *$')" || fail "nothing drawn"
    sleep 2  # the picture (and any tune) has finished; the end wait takes 's'
    picture=$(pane)
    key s
    expect_screen "[ESC]=EXIT"
    waitfor 5 test -f "$WORK/gallery/file0.cap" || fail "no capture file written"
    [ "$(stat -c %s "$WORK/gallery/file0.cap")" = 4000 ] || fail "capture is not 4000 bytes"
    key Escape
    menu_is_back
    view_capture "$picture"
    leave_with_yes
    ;;
  launcher)
    run_hello
    # The exit dialog's shell: the pane gets a shell; typing exit returns.
    key Escape
    expect_screen "EXIT to DOS"
    key s
    expect_screen "EXIT to Return"
    # The shell runs on the viewer's own pseudo-terminal: its screen is shown
    # on the viewer's, the pane never leaves the alternate screen.
    T send-keys -t qv "echo shell-was-here > $WORK/gallery/shell.txt; echo out-\$((6 * 7))" Enter
    waitfor 10 test -f "$WORK/gallery/shell.txt" || fail "the shell did not run"
    expect_screen "out-42"
    alternate 1 || fail "the shell got the pane's main screen"
    T send-keys -t qv "exit" Enter
    menu_is_back
    leave_with_yes
    ;;
  settings)
    # Delay 5 and the 50-line mode, then a picture in 80 x 50.
    key F7
    expect_screen "METER(ms)"
    for _ in 1 2 3 4 5; do key Up; done
    key Enter
    menu_is_back
    key F8
    expect_screen "GRAPHICS MODE SELECTION"
    key 5
    waitfor 5 at 50 "$(row 14)" "5" || fail "the NEW slot does not show 5"
    key Enter
    menu_is_back
    key F3
    expect_screen "scape50.ans"
    # Find the landscape's slot and move the highlight onto it.
    n=$(pane | sed -n "$(row 2),$(row 21)p" | cut -c3-14 | grep -an "scape50" | cut -d: -f1)
    [ -n "$n" ] || fail "scape50.ans not in the first column"
    for ((i = 1; i < n; i++)); do key Down; done
    key Enter
    expect_screen "80 x 50" 20
    [ "$(pane | wc -l)" = 50 ] || fail "the pane is not 50 rows"
    pane | sed -n 45p | grep -q '[^ ]' || fail "nothing drawn in the lower half: not 80 x 50"
    key Escape
    expect_screen "[ESC]=EXIT"
    key Escape
    menu_is_back
    leave_with_yes
    ;;
  saver)
    # The 1-minute limit from the timer dialog; the logo comes; a key brings
    # the menu back exactly.
    key F10
    expect_screen "[+]=Increase Time 1 Min"
    for _ in 1 2 3 4; do key -; sleep 0.25; done
    key Enter
    menu_is_back
    key m
    expect_screen "MOUSE SUPPORT"
    key 1
    menu_is_back  # mouse support on: no animation, so the menu screen is still
    sleep 0.5
    before=$(pane)
    waitfor 75 bash -c "! tmux -L $SOCKET capture-pane -p -t qv | grep -qF 'Display Capture'" \
      || fail "the screen was never blanked"
    pane | grep -q '[^ ]' || fail "the logo is not shown"
    key Left  # does nothing in the menu
    waitfor 5 test "$(pane)" = "$before" || fail "the screen did not come back exactly"
    leave_with_yes
    ;;
  tour)
    # Every command of the main menu once, as a user would, keys and clicks.
    mkdir -p "$WORK/gallery/art"
    cp "$WORK/gallery/colours.ans" "$WORK/gallery/art/pic.ans"
    key F2
    expect_screen "Current File Mask"
    T send-keys -t qv -l "c*.ans"; key Enter
    menu_is_back
    key F3
    expect_screen "colours.ans"
    shows "tune.ans" && fail "the mask c*.ans lists tune.ans"
    key Enter
    sleep 2
    expect_screen "ESC["  # both pictures explain their sequences
    picture=$(pane)
    key s
    expect_screen "[ESC]=EXIT"
    key Escape
    menu_is_back
    view_capture "$picture"
    run_hello
    # The bundled module on the silent output.
    key F6
    expect_screen "[P]lay"
    key p
    expect_screen "quixtune.mod"
    key Enter
    expect_screen "Select an output device :"
    key a
    expect_screen "Sampling Rate[<CR>=14000=Norm]-=>"
    key Enter
    expect_screen "DO you want MOD to play forever[<CR>=Y/N]?-=>"
    key Enter
    menu_is_back
    key F6
    expect_screen "[S]top"
    key s
    menu_is_back
    key F7
    expect_screen "METER(ms)"
    key Up; key Up; key Enter
    menu_is_back
    key F8
    expect_screen "GRAPHICS MODE SELECTION"
    key 4; key Enter
    menu_is_back
    key F9
    expect_screen "VOLUME"
    key Left; key Enter
    menu_is_back
    key F10
    expect_screen "[+]=Increase Time 1 Min"
    key +; sleep 0.3; key Enter
    menu_is_back
    # Three help pages.
    key h
    expect_screen "Select a Topic and Press <CR>"
    key Enter
    expect_screen "Displays beginning directory and the current dir."
    key x
    expect_screen "Select a Topic and Press <CR>"
    key Down; sleep 0.3; key Enter
    expect_screen "Displays current file mask."
    key x
    expect_screen "Select a Topic and Press <CR>"
    key Down; sleep 0.3; key Enter
    expect_screen "Displays Ansi file on CRT."
    key Escape
    menu_is_back
    # Mouse support on, a click on Change Directory's label, off again.
    key m
    expect_screen "MOUSE SUPPORT"
    key 1
    menu_is_back
    click 40 7
    expect_screen "Beginning Directory"
    T send-keys -t qv -l "art"; key Enter
    menu_is_back
    key F1
    expect_screen "/art"
    key Enter
    menu_is_back
    key m
    expect_screen "MOUSE SUPPORT"
    key 2
    menu_is_back
    # A shell and back.
    key Escape
    expect_screen "EXIT to DOS"
    key s
    expect_screen "EXIT to Return"
    alternate 1 || fail "the shell got the pane's main screen"
    T send-keys -t qv "exit" Enter
    menu_is_back
    leave_with_yes
    [ -f "$WORK/gallery/file0.cap" ] || fail "the capture is gone"
    ;;
  shell_saver)
    # The shell from the exit dialog with the 1-minute timer: its output is
    # shown, the saver covers it, a key brings back its screen with what it
    # wrote meanwhile, exit returns to the menu, the terminal as it was.
    key F10
    expect_screen "[+]=Increase Time 1 Min"
    for _ in 1 2 3 4; do key -; sleep 0.25; done
    key Enter
    menu_is_back
    key Escape
    expect_screen "EXIT to DOS"
    key s
    expect_screen "EXIT to Return"
    T send-keys -t qv "echo first-\$((6 * 7)); (sleep 64; echo later-\$((7 * 8))) &" Enter
    sent=$(date +%s)
    expect_screen "first-42"
    # No key for a minute: the logo over the shell.
    waitfor 80 shows "A N S i   V i e w e r" || fail "the saver never covered the shell"
    shows "first-42" && fail "the shell shows through the saver"
    # The shell writes while covered; nothing of it is drawn.
    sleep $((sent + 67 - $(date +%s)))
    shows "later-56" && fail "the shell's output was drawn over the saver"
    key x
    expect_screen "later-56"
    expect_screen "first-42"
    shows "A N S i   V i e w e r" && fail "the logo stayed"
    key C-u
    T send-keys -t qv "exit" Enter
    menu_is_back
    leave_with_yes
    ;;
  ctrl_c)
    # Ctrl-C is the DOS Ctrl-Break: "^C", exit status 255, the terminal as it was.
    key F7
    expect_screen "METER(ms)"
    key C-c
    expect_ended 255
    ;;
  runtime_error)
    # A file that cannot be read ends the program: the DOS error as the
    # status and its message on standard error.
    key F2
    expect_screen "Current File Mask"
    T send-keys -t qv -l "locked.ans"; key Enter
    menu_is_back
    key F3
    expect_screen "locked.ans"
    key Enter
    expect_ended 5
    grep -qx "quixview: runtime error 5 (access denied)" "$WORK/stderr" \
      || fail "stderr: $(cat "$WORK/stderr")"
    ;;
  long_names)
    key F3
    expect_screen "THECOL~1.ANS"
    expect_screen "THE-BL~1.ANS"
    key Escape
    menu_is_back
    # The alias as the mask: the real file behind it is drawn.
    key F2
    expect_screen "Current File Mask"
    T send-keys -t qv -l "THECOL~1.ANS"; key Enter
    menu_is_back
    key F3
    expect_screen "THECOL~1.ANS"
    key Enter
    expect_screen "The sixteen colours" 20
    key Escape
    expect_screen "[ESC]=EXIT"
    key Escape
    menu_is_back
    leave_with_yes
    ;;
  tune_cut)
    # Esc during the bundled tune (some 24 s) ends the tune and the picture
    # at once; Ctrl-C during it ends the program at once.
    key F2
    expect_screen "Current File Mask"
    T send-keys -t qv -l "tune.ans"; key Enter
    menu_is_back
    key F3
    expect_screen "tune.ans"
    key Enter
    expect_screen "A tune for the PC speaker"
    sleep 1
    key Escape
    expect_screen "[ESC]=EXIT" 3
    key Enter
    expect_screen "A tune for the PC speaker"
    sleep 1
    key C-c
    waitfor 3 test -f "$WORK/rc" || fail "Ctrl-C did not end the tune at once"
    expect_ended 255
    ;;
  file_size_limit)
    # A capture past the file size limit: SIGXFSZ is ignored, so the write
    # fails and the program ends with DOS error 39, the terminal given back
    # and no half-written file left behind.
    key F2
    expect_screen "Current File Mask"
    T send-keys -t qv -l "colours.ans"; key Enter
    menu_is_back
    key F3
    expect_screen "colours.ans"
    key Enter
    waitfor 40 test -n "$(pane | grep -v '^ *$')" || fail "nothing drawn"
    sleep 2
    key s
    expect_ended 39
    grep -qx "quixview: runtime error 39 (disk full)" "$WORK/stderr" \
      || fail "stderr: $(cat "$WORK/stderr")"
    leftover=$(ls -A "$WORK/gallery" | grep '\.cap')
    [ -z "$leftover" ] || fail "left behind: $leftover"
    ;;
  open_files)
    # The menu stands on Display Ansi; the picker opens on the given file in
    # its folder, and Enter draws that file again.
    # The highlighted label's arrows run on row 9 only.
    waitfor 5 at 28 9 "«" || fail "the menu is not on Display Ansi"
    pane | sed -n 7,8p | grep -q "«" && fail "the menu stands on more than one label"
    key Enter
    expect_screen "[ESC]=EXIT"
    expect_screen "$given"
    key Enter
    waitfor 20 at 1 1 "The picture in $given" || fail "the picker was not on $given"
    key Enter
    expect_screen "[ESC]=EXIT"
    key Escape
    menu_is_back
    key F1
    expect_screen "Beginning Directory"
    at 26 11 ">$WORK/gallery/art" || fail "the current directory is not the file's"
    key Enter
    menu_is_back
    leave_with_yes
    ;;
  audio_file_size_limit)
    # The sound's writes fail with their error instead of ending the
    # program; the menu works and the program ends as usual.
    sleep 1
    alternate 1 || fail "ended while the sound started: $(cat "$WORK/rc" 2>/dev/null)"
    leave_with_yes
    ;;
  *) echo "unknown case $CASE"; exit 2 ;;
esac
echo "ok ($CASE)"
