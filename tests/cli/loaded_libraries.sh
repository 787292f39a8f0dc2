#!/bin/bash
# What quixrender maps, as the dynamic loader reports it: a run that makes
# no PNG loads neither libspng nor ISA-L, one that reads no pack leaves
# libarchive out, and each is loaded (and works) when a run needs it. The
# C++ runtime, zlib and libm are linked in or not needed: a plain run maps
# the C library alone.
# Usage: loaded_libraries.sh QUIXRENDER SOURCE_DIR   (exit 77: no python3)
set -u
QR=$1 SRC=$2
command -v python3 >/dev/null || { echo "no python3"; exit 77; }
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
: >"$T/empty.ans"
cp "$SRC/examples/colours.ans" "$T/pic.ans"
python3 -c '
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.write(sys.argv[2], "art/pic.ans")
' "$T/pack.zip" "$T/pic.ans"

# name | arguments | libraries loaded | libraries not loaded
while IFS='|' read -r name args want unwanted; do
  read -r -a words <<<"${args//@/$T}"
  LD_DEBUG=files "$QR" "${words[@]}" >/dev/null 2>"$T/ld.log" || fail "$name: exit $? ($(grep -v ' file=\| opening\|^ *[0-9]*:\s*$' "$T/ld.log" | tail -3))"
  loaded=$(sed -n 's/.*file=\(lib[^ ]*\.so\.[0-9]*\) .*/\1/p' "$T/ld.log" | sort -u | tr '\n' ' ')
  for lib in $want; do
    [[ " $loaded" == *" $lib "* ]] || fail "$name did not load $lib (loaded: $loaded)"
  done
  for lib in $unwanted; do
    # A sanitized build's runtime brings the C++ runtime and libm of its own.
    [[ " $loaded" == *" libasan.so."* && " libm.so.6 libstdc++.so.6 libgcc_s.so.1 " == *" $lib "* ]] && continue
    [[ " $loaded" != *" $lib "* ]] || fail "$name loaded $lib (loaded: $loaded)"
  done
done <<'CASES'
an empty file to a capture|@/empty.ans --cap @/out.cap|libc.so.6|libspng.so.0 libisal.so.2 libarchive.so.13 libvterm.so.0 libfreetype.so.6 libz.so.1 libm.so.6 libstdc++.so.6 libgcc_s.so.1
text to the terminal|@/pic.ans --text|libc.so.6|libspng.so.0 libisal.so.2 libarchive.so.13 libz.so.1 libm.so.6 libstdc++.so.6 libgcc_s.so.1
a tune to a sound|@/pic.ans --wav @/out.wav|libc.so.6|libspng.so.0 libisal.so.2 libz.so.1 libm.so.6
a PNG|@/pic.ans --png @/out.png|libisal.so.2|libspng.so.0 libarchive.so.13
a thumbnail|--thumbnail 128 @/pic.ans @/thumb.png|libspng.so.0|libarchive.so.13
a pack's member to a capture|@/pack.zip/art/pic.ans --cap @/member.cap|libarchive.so.13|libspng.so.0 libisal.so.2
CASES
# What the loaded libraries made is a picture.
for png in out.png thumb.png; do
  [ "$(head -c 8 "$T/$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is no PNG"
done
cmp -s "$T/member.cap" <("$QR" "$T/pic.ans" --cap /dev/stdout) || fail "the member's capture differs from the file's"
echo ok
