#!/bin/bash
# Runs term_probe in a tmux pane, ends it one way, and checks that the pane
# is back as it was: main screen, cursor shown, mouse off, the same termios.
# Usage: restore_test.sh PROBE CASE        (exit 77: skipped, no tmux)
set -u
PROBE=$1
CASE=$2
source "$(dirname "$0")/lib.sh"

cat >"$WORK/child.sh" <<CHILD
tty >"$WORK/child_tty"
stty -a >"$WORK/child_stty"
set -- \$(cat /proc/\$\$/stat)
echo "\$5 \$8" >"$WORK/child_fg"
if [ -f "$WORK/group" ]; then
  # A second process in the child's group that ignores the hang-up; the
  # child itself ignores it too when "hold" is there.
  /bin/sh -c 'trap "" HUP; echo \$\$ >"$WORK/member.tmp"; mv "$WORK/member.tmp" "$WORK/member_pid"; while :; do sleep 1; done' &
fi
if [ -f "$WORK/hold" ]; then
  # A child that ignores its terminal closing.
  trap '' HUP
  echo \$\$ >"$WORK/child_pid"
  while :; do sleep 1; done
fi
if [ -f "$WORK/group" ]; then
  # The child itself ends on the hang-up.
  echo \$\$ >"$WORK/child_pid"
  while :; do sleep 1; done
fi
exit 7
CHILD

cat >"$WORK/probe.sh" <<PROBE
QV_PROBE_PID_FILE="$WORK/pid" "$PROBE" -- /bin/sh "$WORK/child.sh"
echo \$? >"$WORK/rc.tmp" && mv "$WORK/rc.tmp" "$WORK/rc"
PROBE
# For the terminal's own hang-up the probe has a session of its own, so that
# no SIGHUP reaches it when the pane closes: it has only its terminal to tell.
RUNPROBE="/bin/sh $WORK/probe.sh"
case $CASE in tty_gone*) RUNPROBE="setsid -w $RUNPROBE" ;; esac
cat >"$WORK/run.sh" <<RUN
stty -g >"$WORK/before"
tty >"$WORK/pane_tty"
$RUNPROBE
stty -g >"$WORK/after"
stty -a >"$WORK/after_a"
echo probe finished
exec sleep 600
RUN

T new-session -d -s qv -x 100 -y 30 "/bin/sh $WORK/run.sh" || fail "tmux did not start"
waitfor 10 alternate 1 || fail "the probe never entered the alternate screen"
waitfor 10 shows "term_probe ready" || fail "the probe never drew its screen"
# The user's mouse selects text until the program wants the mouse.
[ "$(flag mouse_any_flag)" = 0 ] || fail "mouse tracking on while nothing wants it"
T send-keys -t qv m
waitfor 10 test "$(flag mouse_all_flag)" = 1 || fail "any-motion tracking not on once the mouse is reset"
[ "$(flag mouse_sgr_flag)" = 1 ] || fail "mouse reports not in the SGR encoding"
[ "$(flag cursor_flag)" = 1 ] || fail "the cursor is not shown while the model shows it"

signal() { kill "-$1" "$(cat "$WORK/pid")"; }
# Whether a process has ended (a zombie that init has yet to reap has).
ended() { ! [ -e "/proc/$1" ] || [ "$(sed 's/.*) \(.\).*/\1/' "/proc/$1/stat" 2>/dev/null)" = Z ]; }
case $CASE in
  return) T send-keys -t qv q; expect=0 ;;
  exit0) T send-keys -t qv x; expect=0 ;;
  exit1) T send-keys -t qv 1; expect=1 ;;
  ctrl_c) T send-keys -t qv C-c; expect=255 ;;
  fatal) T send-keys -t qv e; expect=2 ;;
  terminate) T send-keys -t qv t; expect=134 ;;
  segv) T send-keys -t qv s; expect=139 ;;
  sigterm) signal TERM; expect=143 ;;
  sighup) signal HUP; expect=129 ;;
  sigint) signal INT; expect=130 ;;
  sigquit) signal QUIT; expect=131 ;;
  sig_*)
    # Every other signal whose default action ends the process (IO is POLL).
    name=${CASE#sig_}
    signal "$name"
    expect=$((128 + $(kill -l "$name")))
    ;;
  sigpipe) signal PIPE; expect=129 ;;  # a broken pipe to the user ends as a hang-up
  mouse_off)
    # Disabled again: the user's terminal has its mouse back.
    T send-keys -t qv M
    waitfor 5 test "$(flag mouse_any_flag)" = 0 || fail "tracking still on once the mouse is disabled"
    T send-keys -t qv m
    waitfor 5 test "$(flag mouse_all_flag)" = 1 || fail "tracking not on after a second reset"
    T send-keys -t qv q
    expect=0
    ;;
  child_mouse)
    # A child gets only the tracking it asks for, and the viewer's comes back
    # after it.
    cat >"$WORK/child.sh" <<'MOUSE'
printf 'plain '; sleep 1; printf '\033[?1000h\033[?1006hclicks '; sleep 1
printf '\033[?1000l\033[?1002hdrags '; sleep 1; printf '\033[?1002l\033[?1006loff '; sleep 1
MOUSE
    T send-keys -t qv c
    waitfor 5 shows "plain" || fail "the child did not start"
    [ "$(flag mouse_any_flag)" = 0 ] || fail "tracking on for a child that asked for none"
    waitfor 5 shows "clicks" || fail "no clicks"
    waitfor 2 test "$(flag mouse_standard_flag)$(flag mouse_all_flag)" = 10 \
      || fail "a child that asked for clicks does not get just them"
    waitfor 5 shows "drags" || fail "no drags"
    waitfor 2 test "$(flag mouse_button_flag)$(flag mouse_standard_flag)$(flag mouse_all_flag)" = 100 \
      || fail "a child that asked for drags does not get just them"
    waitfor 5 shows "off" || fail "no off"
    waitfor 2 test "$(flag mouse_any_flag)" = 0 || fail "tracking left on after the child turned it off"
    waitfor 10 shows "child rc=0 done" || fail "no return from the child"
    waitfor 2 test "$(flag mouse_all_flag)" = 1 || fail "the viewer's tracking did not come back"
    T send-keys -t qv q
    expect=0
    ;;
  sigxfsz)
    # Ignored: a write past the file size limit fails with its error instead.
    signal XFSZ
    sleep 0.5
    alternate 1 || fail "SIGXFSZ ended the program"
    T send-keys -t qv q
    expect=0
    ;;
  child)
    T send-keys -t qv c
    waitfor 10 shows "child rc=0 done" || fail "no return from the child"
    alternate 1 || fail "the alternate screen was not entered again"
    [ "$(flag mouse_all_flag)" = 1 ] || fail "mouse tracking not on again"
    [ -f "$WORK/child_stty" ] || fail "the child did not run"
    # A terminal of its own, in cooked mode, the child its foreground job.
    cmp -s "$WORK/pane_tty" "$WORK/child_tty" && fail "the child got the pane's own terminal"
    grep -q -- " icanon" "$WORK/child_stty" || fail "the child's terminal is not in cooked mode"
    grep -q -- " echo " "$WORK/child_stty" || fail "the child's terminal does not echo"
    read -r pgrp tpgid <"$WORK/child_fg"
    [ "$pgrp" = "$tpgid" ] || fail "the child was not the foreground job ($pgrp vs $tpgid)"
    T send-keys -t qv n
    waitfor 10 shows "child rc=2 done" || fail "a missing program is not ENOENT"
    alternate 1 || fail "the alternate screen was not entered again after ENOENT"
    T send-keys -t qv q
    expect=0
    ;;
  child_then_hangup)
    # Back from a child, a hang-up ends the viewer as one before it does.
    T send-keys -t qv c
    waitfor 10 shows "child rc=0 done" || fail "no return from the child"
    signal HUP
    expect=129
    ;;
  child_hangup)
    # SIGHUP while a child that ignores it runs: the child's group gets
    # SIGHUP, SIGKILL 2 s later, and the viewer then ends as on SIGHUP.
    touch "$WORK/hold"
    T send-keys -t qv c
    waitfor 10 test -s "$WORK/child_pid" || fail "the child did not start"
    child=$(cat "$WORK/child_pid")
    start=$(date +%s%N)
    signal HUP
    waitfor 10 test -f "$WORK/rc" || fail "the viewer did not end after the hang-up"
    took=$((($(date +%s%N) - start) / 1000000))
    [ "$took" -ge 1900 ] || fail "the viewer ended ${took} ms after the hang-up, before the child's 2 s"
    kill -0 "$child" 2>/dev/null && fail "the child ($child) outlived the viewer"
    expect=129
    ;;
  child_hangup_group)
    # The child ends on the hang-up, a process of its group does not: it is
    # killed all the same before the viewer ends.
    touch "$WORK/group"
    T send-keys -t qv c
    waitfor 10 test -s "$WORK/member_pid" || fail "the child's second process did not start"
    member=$(cat "$WORK/member_pid")
    signal HUP
    waitfor 10 test -f "$WORK/rc" || fail "the viewer did not end after the hang-up"
    waitfor 5 ended "$member" || fail "the child's group member ($member) outlived the viewer"
    expect=129
    ;;
  tty_gone)
    # The terminal goes away and no SIGHUP comes: its reads and poll tell,
    # and the viewer ends as on a hang-up.
    T kill-server
    waitfor 10 test -f "$WORK/rc" || fail "the viewer ran on after its terminal went away"
    rc=$(cat "$WORK/rc")
    [ "$rc" = 129 ] || fail "exit status $rc, expected 129"
    echo "ok ($CASE): exit status $rc"
    exit 0
    ;;
  tty_gone_child)
    # The same while a child runs: the child and its group are ended first.
    touch "$WORK/hold" "$WORK/group"
    T send-keys -t qv c
    waitfor 10 test -s "$WORK/child_pid" || fail "the child did not start"
    waitfor 10 test -s "$WORK/member_pid" || fail "the child's second process did not start"
    child=$(cat "$WORK/child_pid") member=$(cat "$WORK/member_pid")
    T kill-server
    waitfor 10 test -f "$WORK/rc" || fail "the viewer ran on after its terminal went away"
    rc=$(cat "$WORK/rc")
    [ "$rc" = 129 ] || fail "exit status $rc, expected 129"
    ended "$child" && ended "$member" || fail "the child or its group outlived the viewer"
    echo "ok ($CASE): exit status $rc, the child ended"
    exit 0
    ;;
  child_end_*)
    # However the viewer ends while a child runs, the child and its group
    # (both ignoring SIGHUP here) are gone soon after: SIGHUP, then SIGKILL.
    touch "$WORK/hold" "$WORK/group"
    T send-keys -t qv c
    waitfor 10 test -s "$WORK/child_pid" || fail "the child did not start"
    waitfor 10 test -s "$WORK/member_pid" || fail "the child's second process did not start"
    child=$(cat "$WORK/child_pid") member=$(cat "$WORK/member_pid")
    set -- $(cat /proc/"$member"/stat)
    [ "$5" = "$child" ] || fail "the second process is not in the child's group ($5 vs $child)"
    name=${CASE#child_end_}
    signal "$name"
    waitfor 10 test -f "$WORK/rc" || fail "the viewer did not end on SIG$name"
    gone() { ended "$child" && ended "$member"; }
    waitfor 10 gone || fail "the child ($child) or its group member ($member) outlived the viewer"
    expect=$((128 + $(kill -l "$name")))
    # Nothing of the viewer's runs on SIGKILL: the terminal stays as it was.
    [ "$name" = KILL ] && { echo "ok ($CASE): child and group gone"; exit 0; }
    ;;
  suspend)
    signal TSTP
    waitfor 5 alternate 0 || fail "the terminal was not given back on SIGTSTP"
    [ "$(flag cursor_flag)" = 1 ] || fail "cursor hidden while stopped"
    [ "$(flag mouse_any_flag)" = 0 ] || fail "mouse tracking left on while stopped"
    signal CONT
    waitfor 5 alternate 1 || fail "the alternate screen was not entered again on SIGCONT"
    waitfor 5 shows "term_probe ready" || fail "not drawn again after SIGCONT"
    [ "$(flag mouse_all_flag)" = 1 ] || fail "mouse tracking not on again after SIGCONT"
    T send-keys -t qv q
    expect=0
    ;;
  keys)
    # Through the real tty: a sequence, a lone Esc (decided by its timeout),
    # a function key, Ctrl-letter, a UTF-8 character that CP437 has.
    T send-keys -t qv Up
    sleep 0.2
    T send-keys -t qv Escape
    sleep 0.2
    T send-keys -t qv F1 C-a
    T send-keys -t qv -l "é"
    waitfor 5 shows "codes: 0 72 27 0 59 1 130" || fail "keys decoded wrongly"
    T send-keys -t qv q
    expect=0
    ;;
  resize)
    T resize-window -t qv -x 70 -y 20
    waitfor 5 shows "quixview needs an 80 x 25 terminal (now 70 x 20)" || fail "no notice"
    T resize-window -t qv -x 90 -y 27
    waitfor 5 shows "term_probe ready" || fail "not drawn again after the resize"
    T capture-pane -p -t qv | sed -n 2p | grep -q "^     term_probe ready" || fail "not centred"
    T send-keys -t qv q
    expect=0
    ;;
  *) echo "unknown case $CASE"; exit 2 ;;
esac

waitfor 10 test -f "$WORK/rc" || fail "the probe did not end"
waitfor 5 test -f "$WORK/after_a" || fail "no stty after the probe"
rc=$(cat "$WORK/rc")
[ "$rc" = "$expect" ] || fail "exit status $rc, expected $expect"
alternate 0 || fail "still on the alternate screen"
[ "$(flag cursor_flag)" = 1 ] || fail "cursor left hidden"
[ "$(flag mouse_any_flag)" = 0 ] || fail "mouse tracking left on"
[ "$(flag mouse_sgr_flag)" = 0 ] || fail "SGR mouse reports left on"
[ "$(flag wrap_flag)" = 1 ] || fail "autowrap left off"
cmp -s "$WORK/before" "$WORK/after" || fail "termios changed: $(cat "$WORK/before") -> $(cat "$WORK/after")"
grep -qw icanon "$WORK/after_a" && grep -qw echo "$WORK/after_a" || fail "not in cooked mode"
echo "ok ($CASE): exit status $rc, terminal restored"
