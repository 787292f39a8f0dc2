#!/bin/sh
# Peak memory of quixrender writing the slowest recording and tune there
# are (--delay 255) of big inputs, to /dev/null: it should stay flat however
# long the drawing takes. Also a run over a folder of them, and /dev/zero
# stopped by its time limit.
BUILD=${1:-build}
cd "$(dirname "$0")/.." || exit 1
[ -x /usr/bin/time ] || { echo "render_memory: GNU time is missing (apt-get install time)"; exit 1; }
exec python3 - "$BUILD/quixrender" <<'PY'
import os, subprocess, sys, tempfile
qr = sys.argv[1]
tmp = tempfile.mkdtemp()
def peak(args):
    # GNU time's %M: the child's own peak (a fork from here would count this
    # interpreter's pages too).
    out = subprocess.run(["/usr/bin/time", "-f", "%M", qr] + args, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    return int(out.stderr.strip().splitlines()[-1]) / 1024
line = "\x1b[1;33m" + "#" * 70 + "\x1b[0m\r\n"
for kb in (35, 200):
    path = os.path.join(tmp, "big%d.ans" % kb)
    with open(path, "w") as f:
        f.write((line * (kb * 1024 // len(line) + 1))[:kb * 1024])
    hours = kb * 1024 / 2 * 0.255 / 3600
    for out in ("--cast", "--wav"):
        mb = peak([path, "--delay", "255", out, "/dev/null"])
        print("%-6s --delay 255, %3d KB (%.1f h of drawing): peak %7.1f MB" % (out, kb, hours, mb))
folder = os.path.join(tmp, "folder")
os.mkdir(folder)
for i in range(8):
    os.link(os.path.join(tmp, "big35.ans"), os.path.join(folder, "f%d.ans" % i))
mb = peak([folder, "--delay", "255", "--cast", "--wav", "-j", "4", "--time-limit", "0",
           "--out-dir", os.path.join(tmp, "out")])
print("a folder of 8 such 35 KB files, --cast --wav -j 4: peak %.1f MB" % mb)
mb = peak(["/dev/zero", "--delay", "1", "--cast", "/dev/null", "--time-limit", "20000"])
print("/dev/zero --delay 1 --cast, stopped at 20000 s of drawing: peak %.1f MB" % mb)
subprocess.run(["rm", "-rf", tmp])
PY
