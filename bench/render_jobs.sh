#!/bin/sh
# quixrender --png --out-dir on 1, 4 and every core, as whole processes:
# the corpus (small files: start-up and the file system weigh most) and a
# folder of large files made from it (every four corpus files joined, each
# up to its Ctrl-Z), drawn --whole. The runs take turns (each program at 1,
# 4, all, then again) so a drifting machine touches each alike; each run
# writes into a new folder (made and removed outside the timing) and, in a
# second set, over the files of the run before, as a rerun over an archive
# does. Given a second quixrender (another build), it runs in the same turns.
# Usage: render_jobs.sh [BUILD] [CORPUS] [ROUNDS] [OTHER_QUIXRENDER]
BUILD=${1:-build}
CORPUS=${2:-../shared/corpus/ans}
ROUNDS=${3:-15}
cd "$(dirname "$0")/.." || exit 1
exec python3 - "$CORPUS" "$ROUNDS" "$BUILD/quixrender" $4 <<'PY'
import os, resource, shutil, statistics, subprocess, sys, tempfile, time

corpus, rounds, programs = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
cores = len(os.sched_getaffinity(0))
jobs = sorted({1, 4, cores})
work = tempfile.mkdtemp(prefix="qv-bench-jobs-")

def large_folder():
    d = os.path.join(work, "large")
    os.mkdir(d)
    names = sorted(n for n in os.listdir(corpus) if os.path.isfile(os.path.join(corpus, n)))
    for i in range(0, len(names), 4):
        joined = b""
        for n in names[i:i + 4]:
            with open(os.path.join(corpus, n), "rb") as f:
                joined += f.read().split(b"\x1a")[0]
        with open(os.path.join(d, "large%d.ans" % (i // 4)), "wb") as f:
            f.write(joined)
    return d

def run(program, folder, j, out, extra):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run([program, folder, "--png", "--out-dir", out, "-j", str(j), "--quiet"] + extra,
                   check=True, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu

def race(label, folder, fresh, extra=[]):
    keys = [(p, j) for p in range(len(programs)) for j in jobs]
    times = {k: [] for k in keys}
    outs = {k: os.path.join(work, "out%d-%d" % k) for k in keys}
    for k in keys:  # a warm-up each, which also leaves the files a rerun replaces
        run(programs[k[0]], folder, k[1], outs[k], extra)
    for _ in range(rounds):
        for k in keys:
            if fresh:
                shutil.rmtree(outs[k], ignore_errors=True)
            times[k].append(run(programs[k[0]], folder, k[1], outs[k], extra))
    files = len(os.listdir(folder))
    print("%s (%d files%s, %s output folder, %d rounds, medians):" % (
        label, files, "".join(" " + e for e in extra), "a new" if fresh else "the last run's",
        rounds))
    for p, program in enumerate(programs):
        if len(programs) > 1:
            print("  %s" % program)
        one = statistics.median(w for w, _ in times[(p, 1)])
        for j in jobs:
            t = times[(p, j)]
            wall = statistics.median(w for w, _ in t)
            cpu = statistics.median(c for _, c in t)
            pairs = statistics.median(a[0] / b[0] for a, b in zip(times[(p, 1)], t))
            print("    -j %-2d  wall %6.1f ms  cpu %6.1f ms  speedup %5.2f x (pairwise %5.2f x)" % (
                j, wall * 1e3, cpu * 1e3, one / wall, pairs))
    # The first program's -j 1 wall and CPU, for the bound below.
    return (statistics.median(w for w, _ in times[(0, 1)]),
            statistics.median(c for _, c in times[(0, 1)]))

# The file system's part alone (bench/peers/dir_floor.cpp): files of the
# sizes the corpus's PNGs have, written into one new folder as quixrender
# writes a new output, on 1 and every core, with no rendering. A folder
# takes one new name at a time: the floor of a run into one folder.
def floor():
    tool = os.path.join(os.path.dirname(programs[0]), "dir_floor")
    if not os.access(tool, os.X_OK):
        print("the file system alone: build dir_floor (cmake --build BUILD --target benchmarks)")
        return
    probe = os.path.join(work, "probe")
    run(programs[0], corpus, cores, probe, [])
    print("the file system alone (%d files of the PNGs' sizes into one new folder, medians):" %
          len(os.listdir(probe)))
    sys.stdout.flush()
    floors = {}
    for j in sorted({1, cores}):
        out = subprocess.run([tool, probe, str(j), str(rounds)], check=True,
                             capture_output=True, text=True).stdout
        sys.stdout.write(out)
        floors[j] = float(out.splitlines()[0].split(":")[1].split()[0]) / 1e3
    return floors[cores]

# A process that starts and ends at once (the program's --version).
def start_time():
    times = []
    for _ in range(rounds):
        t = time.perf_counter()
        subprocess.run([programs[0], "--version"], check=True, stdout=subprocess.DEVNULL)
        times.append(time.perf_counter() - t)
    return statistics.median(times)

# What -j all could do at best: the start, then the larger of the folder's
# one-name-at-a-time part (the floor above, all cores writing) and the CPU
# time of -j 1 shared out over every core. Every cost of -j 1 counted once,
# none of what many threads add.
def bound(label, one, folder, start):
    wall, cpu = one
    best = start + max(folder, cpu / cores)
    print("  %s: -j 1 %.1f ms; at best -j %d = start %.1f + max(folder %.1f, cpu %.1f / %d) "
          "= %.1f ms = %.2f x" % (label, wall * 1e3, cores, start * 1e3, folder * 1e3, cpu * 1e3,
                                   cores, best * 1e3, wall / best))

try:
    large = large_folder()
    ones = {}
    for fresh in (True, False):
        ones[("corpus", fresh)] = race("corpus", corpus, fresh)
        ones[("large files", fresh)] = race("large files", large, fresh, ["--whole"])
    folder = floor()
    if folder is not None:
        start = start_time()
        print("the bound, from the figures above (new output folders):")
        for label in ("corpus", "large files"):
            bound(label, ones[(label, True)], folder, start)
finally:
    shutil.rmtree(work, ignore_errors=True)
PY
