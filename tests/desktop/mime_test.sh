#!/bin/bash
# The art's MIME types as a desktop sees them: the package XML valid against
# the format's DTD as shared-mime-info itself ships it, compiled by
# update-mime-database without a complaint into a private XDG_DATA_HOME, and
# files of each kind (by name and, where the format has a header, by content
# alone under a name that says nothing) known by xdg-mime as GNOME asks for
# them (gio). The launcher passes desktop-file-validate, the thumbnailer file
# loads as GLib's key-file reader takes it (what GNOME's thumbnail factory uses).
# Usage: mime_test.sh SOURCE_DIR          (exit 77: a tool is missing)
set -u
SRC=$1
# Skipped where a tool is missing, except on CI, which installs them all.
missing() {
  [ "${CI:-}" = true ] && { echo "FAIL: $1 (CI=true)"; exit 1; }
  echo "$1"; exit 77
}
for tool in xmllint update-mime-database xdg-mime gio desktop-file-validate; do
  command -v $tool >/dev/null || missing "no $tool"
done
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
XML=$SRC/data/quixview-mime.xml

xmllint --noout "$XML" || fail "not well formed"
# shared-mime-info publishes no schema file of its own, but its package file
# opens with the format's DTD as an internal subset: taken from there, so the
# check follows the installed version.
shipped=""
IFS=: read -r -a data_dirs <<<"${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
for d in "${data_dirs[@]}"; do
  [ -f "$d/mime/packages/freedesktop.org.xml" ] && { shipped=$d/mime/packages/freedesktop.org.xml; break; }
done
[ -n "$shipped" ] || missing "no freedesktop.org.xml of shared-mime-info"
sed -n '/^<!DOCTYPE mime-info \[/,/^\]>/p' "$shipped" | sed '1d;$d' >"$T/mime-info.dtd"
grep -q '<!ELEMENT mime-info' "$T/mime-info.dtd" || fail "no DTD at the head of $shipped"
valid() { xmllint --noout --dtdvalid "$T/mime-info.dtd" "$1" 2>"$T/dtd.log"; }
valid "$XML" || fail "not valid against shared-mime-info's DTD: $(cat "$T/dtd.log")"
# The DTD as taken is strict enough to turn away what update-mime-database
# would read wrongly or not at all.
while IFS='|' read -r what from to; do
  sed "0,/$from/s//$to/" "$XML" >"$T/broken.xml"
  ! cmp -s "$XML" "$T/broken.xml" || fail "no '$from' in the XML to break"
  valid "$T/broken.xml" && fail "the DTD lets through $what"
done <<'BROKEN'
a glob without a pattern|<glob pattern="\*\.ans"\/>|<glob\/>
an unknown element|<sub-class-of |<subclass-of |
a match of an unknown type|type="string"|type="text"|
a type without a comment|<comment>ANSI art<\/comment>||
an icon name that is not one of the generic icons|image-x-generic|image-x-ansi|
BROKEN
[ "$(xmllint --xpath 'namespace-uri(/*)' "$XML")" = \
  "http://www.freedesktop.org/standards/shared-mime-info" ] || fail "not in the mime-info namespace"
# Every type the .desktop file offers to open is one the XML defines.
offered=$(sed -n 's/^MimeType=//p' "$SRC/data/quixview.desktop" | tr ';' '\n' | sed '/^$/d' | sort)
defined=$(xmllint --xpath '//*[local-name()="mime-type"]/@type' "$XML" | grep -o '"[^"]*"' | tr -d '"' | sort)
[ -n "$offered" ] && [ "$offered" = "$defined" ] || fail "desktop offers [$offered], XML defines [$defined]"
grep -qx 'Exec=quixview --window %F' "$SRC/data/quixview.desktop" || fail "the launcher takes no files"
for entry in "$SRC"/data/*.desktop; do
  desktop-file-validate "$entry" >"$T/dfv.log" 2>&1 || fail "$(cat "$T/dfv.log")"
  [ ! -s "$T/dfv.log" ] || fail "desktop-file-validate warns: $(cat "$T/dfv.log")"
done
# desktop-file-validate takes no thumbnailer (its group is not a desktop
# entry, its Exec codes are its own): read it as GLib does instead.
command -v /usr/bin/python3 >/dev/null && /usr/bin/python3 -c 'import gi' 2>/dev/null \
  || missing "no python3-gi for GLib's key-file reader"
/usr/bin/python3 - "$SRC/data/quixview.thumbnailer" "$defined" <<'PY' 2>"$T/kf.log" || fail "the thumbnailer file: $(tail -1 "$T/kf.log")"
import sys
import gi
gi.require_version("GLib", "2.0")
from gi.repository import GLib
kf = GLib.KeyFile()
kf.load_from_file(sys.argv[1], GLib.KeyFileFlags.NONE)
group = "Thumbnailer Entry"
if kf.get_groups()[0] != [group]:
    sys.exit("groups %s, not [%s]" % (kf.get_groups()[0], group))
for key in ("TryExec", "Exec"):
    if not kf.get_string(group, key):
        sys.exit("no " + key)
types = sorted(kf.get_string_list(group, "MimeType"))
if types != sys.argv[2].split():
    sys.exit("MimeType %s, not the XML's %s" % (types, sys.argv[2].split()))
PY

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
