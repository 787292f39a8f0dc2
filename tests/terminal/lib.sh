# Shared by the tmux tests: a private tmux server, a scratch directory, and
# ways to wait for and read the pane. Source it after setting CASE.
command -v tmux >/dev/null || { echo "no tmux"; exit 77; }

WORK=$(mktemp -d)
SOCKET="qvterm-$$"
T() { tmux -L "$SOCKET" -f /dev/null "$@"; }
cleanup() { T kill-server 2>/dev/null; rm -rf "$WORK"; }
trap cleanup EXIT
fail() {
  echo "FAIL ($CASE): $*"
  echo "--- pane:"; T capture-pane -p -t qv 2>/dev/null
  exit 1
}
# waitfor SECONDS COMMAND...: until the command succeeds
waitfor() {
  local limit=$(($1 * 10)); shift
  for ((i = 0; i < limit; i++)); do "$@" && return 0; sleep 0.1; done
  return 1
}
flag() { T display -p -t qv "#{$1}"; }
alternate() { [ "$(flag alternate_on)" = "$1" ]; }
shows() { T capture-pane -p -t qv | grep -qF -- "$1"; }
