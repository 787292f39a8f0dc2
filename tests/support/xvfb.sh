# Shared by the tests that open real windows on a private X server. Source
# it once the tools are known to be there; it gives
#   WORK                     a scratch directory, removed at the end
#   QPID, XPID               the process under test and the server, ended at the end
#   QV_LOG                   a file of the program's output, shown by fail (set it)
#   fail MESSAGE             says what failed (and what the program said), exits 1
#   waitfor SECONDS COMMAND  until the command succeeds
#   start_xvfb WxHxD X Y     a server on a free display, DISPLAY exported, the
#                            pointer at X,Y (away from where a window opens)
WORK=$(mktemp -d)
QPID="" XPID="" QV_LOG=""
cleanup() {
  [ -n "$QPID" ] && kill "$QPID" 2>/dev/null && wait "$QPID" 2>/dev/null
  [ -n "$XPID" ] && kill "$XPID" 2>/dev/null && wait "$XPID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
  echo "FAIL${CASE:+ ($CASE)}: $*"
  [ -n "$QV_LOG" ] && [ -s "$QV_LOG" ] && { echo "--- quixview said:"; cat "$QV_LOG"; }
  exit 1
}
waitfor() {
  local limit=$(($1 * 10)); shift
  for ((i = 0; i < limit; i++)); do "$@" && return 0; sleep 0.1; done
  return 1
}
start_xvfb() {
  # The server picks a free display itself and names it once it is ready.
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
  XPID=$!
  waitfor 20 test -s "$WORK/display" || fail "Xvfb did not start: $(cat "$WORK/xvfb.log")"
  export DISPLAY=":$(head -1 "$WORK/display")"
  # On a loaded machine the first client may still be turned away: wait until one gets in.
  waitfor 20 xdotool mousemove "$2" "$3" || fail "Xvfb takes no clients: $(cat "$WORK/xvfb.log")"
}
