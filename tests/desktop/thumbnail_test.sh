#!/bin/bash
# The thumbnailer as a file manager runs it: the Exec line of the installed
# .thumbnailer file with %s, %i and %o put in, on a read-only copy of the
# samples, with no network, no fonts installed and a home that does not exist; each thumbnail
# no larger than asked, and pixel for pixel quixrender's own PNG of the file
# box-scaled the same way. A device and a huge file end at once with a
# failure. Usage: thumbnail_test.sh QUIXRENDER SOURCE_DIR   (77: skipped)
set -u
QR=$(realpath "$1")
SRC=$(realpath "$2")
command -v python3 >/dev/null || { echo "no python3"; exit 77; }
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
mkdir -p "$T/bin" "$T/samples" "$T/out"
ln -s "$QR" "$T/bin/quixrender"
cp "$SRC"/examples/colours.ans "$SRC"/examples/scape50.ans "$SRC"/examples/modes.ans "$T/samples/"
printf '\e[1;33;44mone line\r\n' >"$T/samples/short.ans"
# An XBin of 40 x 3 cells, no font or palette of its own.
python3 -c '
import sys
cells = bytes(b for i in range(40 * 3) for b in (65 + i % 26, (i % 15) + 1))
sys.stdout.buffer.write(b"XBIN\x1a" + (40).to_bytes(2, "little") + (3).to_bytes(2, "little") + bytes([16, 0]) + cells)
' >"$T/samples/strip.xb"

TH=$SRC/data/quixview.thumbnailer
exec_line=$(sed -n 's/^Exec=//p' "$TH")
grep -qx 'TryExec=quixrender' "$TH" || fail "no TryExec"
[ "$(sed -n 's/^MimeType=//p' "$TH")" = "$(sed -n 's/^MimeType=//p' "$SRC/data/quixview.desktop")" ] \
  || fail "the thumbnailer and the launcher differ in their types"

# Runs the Exec line with the size, input and output put in (each one word)
# where GNOME's sandbox would: the samples read-only, no network, no home;
# and no font folder either, as the thumbnailer reads none.
# 99: the samples could be written after all.
thumbnail() {
  local line=$exec_line
  line=${line//%s/$1}
  line=${line//%i/$2}
  line=${line//%o/$3}
  read -r -a words <<<"$line"
  unshare -mn sh -c 'mount --bind -o ro "$0" "$0" || exit 98
                     [ ! -d /usr/share/fonts ] || mount -t tmpfs -o ro none /usr/share/fonts || exit 98
                     touch "$0/.written" 2>/dev/null && exit 99
                     exec env -i PATH="$PATH_FOR" HOME=/nonexistent "$@"' "$T/samples" "${words[@]}"
}
export PATH_FOR="$T/bin:/usr/bin:/bin"
unshare -mn true 2>/dev/null || { echo "no unshare for a read-only sandbox"; exit 77; }

for f in colours.ans scape50.ans modes.ans short.ans strip.xb; do
  for size in 128 256; do
    out="$T/out/$f-$size.png"
    thumbnail $size "$T/samples/$f" "$out"
    rc=$?
    [ $rc = 99 ] && fail "the samples were writable in the sandbox"
    [ $rc = 0 ] || fail "$f at $size: exit $rc"
    "$QR" --png "$T/out/$f.full.png" "$T/samples/$f" 2>/dev/null || fail "$f: no --png"
    python3 "$SRC/tests/desktop/png_pixels.py" $size "$T/out/$f.full.png" "$out" || fail "$f at $size"
  done
done
# A picture smaller than asked is not blown up: the 1024 thumbnail is the PNG.
thumbnail 1024 "$T/samples/short.ans" "$T/out/large.png" || fail "no 1024 thumbnail"
python3 "$SRC/tests/desktop/png_pixels.py" 1024 "$T/out/short.ans.full.png" "$T/out/large.png" \
  || fail "the 1024 thumbnail"
python3 -c "
import sys; sys.path.insert(0, '$SRC/tests/desktop'); import png_pixels as p
w, h, _ = p.decode('$T/out/large.png')
sys.exit(0 if (w, h) == (720, 400) else 'scaled to %dx%d' % (w, h))
" || fail "a small picture was scaled up"

# What a file manager may hand it by mistake ends at once with a failure.
truncate -s 2G "$T/samples/huge.ans" 2>/dev/null || truncate -s 2G "$T/huge.ans"
huge=$T/samples/huge.ans; [ -f "$huge" ] || huge=$T/huge.ans
for bad in /dev/zero "$huge" "$T/samples/missing.ans"; do
  thumbnail 128 "$bad" "$T/out/bad.png"
  rc=$?
  [ $rc != 0 ] && [ $rc != 99 ] || fail "$bad: exit $rc"
  [ ! -e "$T/out/bad.png" ] || fail "$bad: a thumbnail was written"
done
echo ok
