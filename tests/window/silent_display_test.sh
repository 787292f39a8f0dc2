#!/bin/bash
# quixview on an X display whose server takes the connection and never
# answers: it ends with a clear error instead of waiting for good.
#   silent_display_test.sh QUIXVIEW          (exit 77: skipped, no python3)
set -u
QV=$1
command -v python3 >/dev/null || { echo "no python3"; exit 77; }
WORK=$(mktemp -d)
LPID=""
cleanup() {
  [ -n "$LPID" ] && kill "$LPID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# A listening socket in the place of an X server's, on a display number no
# server has.
mkdir -p /tmp/.X11-unix 2>/dev/null
for n in $(seq $((40000 + $$ % 20000)) $((40100 + $$ % 20000))); do
  [ -e "/tmp/.X11-unix/X$n" ] || break
done
SOCK=/tmp/.X11-unix/X$n
python3 - "$SOCK" "$WORK/ready" <<'PY' &
import os, socket, sys, time
path, ready = sys.argv[1], sys.argv[2]
s = socket.socket(socket.AF_UNIX)
s.bind(path)
s.listen(8)
open(ready, "w").close()
try:
    held = []
    deadline = time.time() + 50
    s.settimeout(1)
    while time.time() < deadline:
        try:
            held.append(s.accept()[0])  # taken, never answered
        except socket.timeout:
            pass
finally:
    os.unlink(path)
PY
LPID=$!
for _ in $(seq 50); do [ -e "$WORK/ready" ] && break; sleep 0.1; done
[ -e "$WORK/ready" ] || fail "the listener did not start"

DISPLAY=":$n" WAYLAND_DISPLAY= SDL_AUDIODRIVER=dummy timeout 40 "$QV" --window </dev/null \
  >"$WORK/out" 2>&1
rc=$?
[ "$rc" = 124 ] && fail "quixview still waited for the display after 40 s"
[ "$rc" = 1 ] || fail "exit status $rc, not 1: $(cat "$WORK/out")"
grep -q "no display for a window (the X display :$n took the connection and did not answer" \
  "$WORK/out" || fail "no clear error: $(cat "$WORK/out")"
echo "ok: $(cat "$WORK/out")"
