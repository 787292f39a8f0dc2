# Writes a zip for the tests from a JSON list on standard input: each member
# {"name": hex of the name's bytes, "data": hex, or "zeros": a count, or
# "count"/"prefix" for many small members}, optionally "encrypt" (the
# header's encryption bit set), "damage" (its compressed bytes spoiled) or
# "lie" (its headers say it holds 100 bytes).
# Names that are not UTF-8 are written under a stand-in and patched in.
import json, sys, zipfile

out = sys.argv[1]
spec = json.load(sys.stdin)
patches = []


class Stream:
    """A file that cannot seek: zipfile then writes sizes after the data only."""

    def __init__(self):
        self.bytes = bytearray()

    def write(self, data):
        self.bytes += data
        return len(data)

    def flush(self):
        pass


# "stream" as the first entry: members whose headers say no size, and no
# central directory (cut off), so a reader learns the size only by reading.
streamed = bool(spec) and spec[0].get("stream")
if streamed:
    spec = spec[1:]
    sink = Stream()
with zipfile.ZipFile(sink if streamed else out, "w", zipfile.ZIP_DEFLATED) as z:
    for i, m in enumerate(spec):
        if "count" in m:
            for n in range(m["count"]):
                z.writestr("%s%06d.ans" % (m["prefix"], n), "x\r\n")
            continue
        raw = bytes.fromhex(m["name"])
        try:
            name = raw.decode("utf-8")
            if any(ord(c) > 127 for c in name):
                raise ValueError
        except ValueError:
            name = "%0*d" % (len(raw), i)
            patches.append((name.encode(), raw))
        data = b"\0" * m["zeros"] if "zeros" in m else bytes.fromhex(m.get("data", ""))
        z.writestr(name, data)
if streamed:
    data = bytes(sink.bytes)
    open(out, "wb").write(data[:data.find(b"PK\x01\x02")])
    sys.exit(0)
blob = bytearray(open(out, "rb").read())
for stand_in, raw in patches:
    blob = blob.replace(stand_in, raw)
# Header flags: set the encryption bit, or spoil the compressed bytes.
with zipfile.ZipFile(out) as z:
    infos = z.infolist()
named = {i.filename: i for i in infos}
for i, m in enumerate(spec):
    if "count" in m or not (m.get("encrypt") or m.get("damage") or m.get("lie")):
        continue
    raw = bytes.fromhex(m["name"])
    info = named[raw.decode("utf-8")]
    off = info.header_offset
    if m.get("encrypt"):
        blob[off + 6] |= 1
        at = blob.find(b"PK\x01\x02")
        while at >= 0:
            n = int.from_bytes(blob[at + 28:at + 30], "little")
            if bytes(blob[at + 46:at + 46 + n]) == raw:
                blob[at + 8] |= 1
            at = blob.find(b"PK\x01\x02", at + 4)
    if m.get("lie"):
        blob[off + 22:off + 26] = (100).to_bytes(4, "little")
        at = blob.find(b"PK\x01\x02")
        while at >= 0:
            n = int.from_bytes(blob[at + 28:at + 30], "little")
            if bytes(blob[at + 46:at + 46 + n]) == raw:
                blob[at + 24:at + 28] = (100).to_bytes(4, "little")
            at = blob.find(b"PK\x01\x02", at + 4)
    if m.get("damage"):
        n = int.from_bytes(blob[off + 26:off + 28], "little")
        e = int.from_bytes(blob[off + 28:off + 30], "little")
        start = off + 30 + n + e
        for k in range(start, start + min(info.compress_size, 16)):
            blob[k] ^= 0x5A
open(out, "wb").write(bytes(blob))
