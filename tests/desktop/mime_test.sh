#!/bin/bash
# The art's MIME types as a desktop sees them: the package XML well formed in
# shared-mime-info's namespace, compiled by update-mime-database without a
# complaint into a private XDG_DATA_HOME, and files of each kind (by name and,
# where the format has a header, by content alone under a name that says
# nothing) known by xdg-mime as GNOME asks for them (gio).
# Usage: mime_test.sh SOURCE_DIR          (exit 77: a tool is missing)
set -u
SRC=$1
for tool in xmllint update-mime-database xdg-mime gio; do
  command -v $tool >/dev/null || { echo "no $tool"; exit 77; }
done
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
XML=$SRC/data/quixview-mime.xml

xmllint --noout "$XML" || fail "not well formed"
[ "$(xmllint --xpath 'namespace-uri(/*)' "$XML")" = \
  "http://www.freedesktop.org/standards/shared-mime-info" ] || fail "not in the mime-info namespace"
# Every type the .desktop file offers to open is one the XML defines.
offered=$(sed -n 's/^MimeType=//p' "$SRC/data/quixview.desktop" | tr ';' '\n' | sed '/^$/d' | sort)
defined=$(xmllint --xpath '//*[local-name()="mime-type"]/@type' "$XML" | grep -o '"[^"]*"' | tr -d '"' | sort)
[ -n "$offered" ] && [ "$offered" = "$defined" ] || fail "desktop offers [$offered], XML defines [$defined]"
grep -qx 'Exec=quixview --window %F' "$SRC/data/quixview.desktop" || fail "the launcher takes no files"

mkdir -p "$T/data/mime/packages"
cp "$XML" "$T/data/mime/packages/quixview.xml"
XDG_DATA_HOME="$T/data" update-mime-database "$T/data/mime" >"$T/out" 2>&1 || fail "update-mime-database: $(cat "$T/out")"
[ ! -s "$T/out" ] || fail "update-mime-database complained: $(cat "$T/out")"

mkdir "$T/files"
printf '\e[1;31mred\r\n' >"$T/files/pic.ans"
printf 'XBIN\x1a\x50\x00\x19\x00\x10\x00' >"$T/files/pic.xb"
cp "$T/files/pic.xb" "$T/files/xbin-without-a-name"
printf '\x18TUNDRA24' >"$T/files/pic.tnd"
cp "$T/files/pic.tnd" "$T/files/tundra-without-a-name"
printf '\x041.4\x00\x00\x00\x00\x4f\x00\x18\x00' >"$T/files/pic.idf"
cp "$T/files/pic.idf" "$T/files/icedraw-without-a-name"
printf 'not a picture at all\n' >"$T/files/plain.xb.txt"
# An Amiga disk image stays one: .adf is not claimed.
head -c 901120 /dev/zero >"$T/files/disk.adf"
while read -r file want; do
  got=$(XDG_CURRENT_DESKTOP=GNOME XDG_DATA_HOME="$T/data" xdg-mime query filetype "$T/files/$file" 2>/dev/null)
  [ "$got" = "$want" ] || fail "$file is $got, expected $want"
done <<'CASES'
pic.ans text/x-ansi
pic.xb image/x-xbin
xbin-without-a-name image/x-xbin
pic.tnd image/x-tundradraw
tundra-without-a-name image/x-tundradraw
pic.idf image/x-icedraw
icedraw-without-a-name image/x-icedraw
plain.xb.txt text/plain
disk.adf application/x-amiga-disk-format
CASES
echo ok
