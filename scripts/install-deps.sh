#!/bin/sh
# Installs the Debian packages that are missing for what was asked:
#   install-deps.sh          building and running the viewer
#   install-deps.sh test     that, and the tools the test suite uses
#   install-deps.sh bench    that, and the peers the benchmarks compare with
set -e
RUN_PKGS="cmake ninja-build g++ pkg-config libxmp-dev libsdl2-dev libx11-dev libvterm-dev libfreetype-dev
  fonts-pc fonts-pc-extra libspng-dev zlib1g-dev libisal-dev libarchive-dev"
TEST_PKGS="libgtest-dev libgmock-dev tmux clang libclang-rt-dev xvfb xdotool x11-utils imagemagick xterm
  libxml2-utils shared-mime-info xdg-utils libglib2.0-bin desktop-file-utils python3-gi kitty"
BENCH_PKGS="libbenchmark-dev libansilove-dev time"
PKGS="$RUN_PKGS"
case "${1:-run}" in
  run) ;;
  test) PKGS="$RUN_PKGS $TEST_PKGS" ;;
  bench) PKGS="$RUN_PKGS $TEST_PKGS $BENCH_PKGS" ;;
  *) echo "usage: install-deps.sh [run|test|bench]" >&2; exit 2 ;;
esac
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
