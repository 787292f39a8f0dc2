#!/bin/sh
# Installs the Debian packages the build and the tests need, if any is missing.
set -e
PKGS="cmake ninja-build g++ pkg-config libxmp-dev libsdl2-dev libgtest-dev libgmock-dev libbenchmark-dev tmux clang libclang-rt-dev"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing missing packages:$missing"
if [ "$(id -u)" = 0 ]; then SUDO=""
elif command -v sudo >/dev/null 2>&1; then SUDO="sudo"
else
  echo "error: packages missing ($missing) and neither root nor sudo is available." >&2
  echo "Install them with your package manager, then run make again." >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends $missing
