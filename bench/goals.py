#!/usr/bin/python3
"""Every speed and memory goal of the program measured in one run, side by side.

    /usr/bin/python3 bench/goals.py BUILD_DIR [--runs 3] [--records 20000]
        [--scaling-records 100000] [--predict-records 100000] [--skip-map]
        [--only features,predict,scan,map]

Each ratio is taken from whole-process runs on the same machine in the same run, the two
sides of a ratio interleaved (A B A B ...), and given as min / median over --runs pairs;
one-thread runs are pinned to one core (taskset). The machine (cores, model) and its load
average before and after are printed with the table: other work on the machine moves the
all-core figures most.

    features --layout rows, 1 thread vs iLearn PCPseTNC (lambda 50), 300 bp  >= 1000x
    features, all cores vs 1 thread, 300 bp and 1000 bp                >= 8x
        (--records to a file on the disk, written again every run, as first measured; then
        --scaling-records to a new file on a memory file system, to a new file on the disk
        beside the disk's own time for the same bytes, and to /dev/null)
    predict --model features, time vs features on the same records     <= 3x
    scan --model features, time vs the 550 values of the same windows  <= 3x
    predict (default model), all cores vs 1 thread, 100,000 records    >= 6x
                 (and, as before, on the 20,000 records of the rows above)
    scan, 120 Mb in 100,000 contigs vs the same in 12                  <= 1.5x
    scan, peak resident memory for one 100-Mb chromosome               <= 100 MB
    origin map of a 120-Mb scan ready in headless Chromium             <= 2 s
                 (R64 ten times over when the shared data folder holds it)

iLearn is measured when ILEARN_DIR names a checkout of Superzchen/iLearn (see
bench/features_ratio.py; the best of max(--runs, 3) runs of each size); the map when
Chromium is installed.
"""

import argparse
import os
import platform
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import features_ratio  # noqa: E402
import report_ready  # noqa: E402

BASES = bytes(b"ACGT"[i % 4] for i in range(256))


def random_fasta(path, sizes, seed, names="s"):
    """Records of the given lengths, random letters from a seeded stream."""
    rng = random.Random(seed)
    with open(path, "wb") as f:
        for i, n in enumerate(sizes):
            f.write(b">%s%d\n" % (names.encode(), i))
            s = rng.randbytes(n).translate(BASES)
            for p in range(0, n, 80):
                f.write(s[p:p + 80] + b"\n")


def timed(argv, pin=False, fresh=None):
    """Wall seconds and the program's peak resident memory (MB) of one run. The peak comes
    from /usr/bin/time: the maximum that wait4 reports for a child of this process counts the
    pages of the Python process it was forked from, hundreds of MB after a genome was made.
    `fresh`: a file removed before the run, outside its time, so that the run writes a new
    file instead of paying for the kernel's freeing of the last run's in its rename."""
    if pin:
        argv = ["taskset", "-c", "0"] + argv
    if fresh is not None:
        Path(fresh).unlink(missing_ok=True)
        os.sync()
    with tempfile.NamedTemporaryFile("r", prefix="tandrel-goals-time-") as peak:
        start = time.perf_counter()
        p = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak.name] + argv,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        wall = time.perf_counter() - start
        if p.returncode != 0:
            sys.exit("failed: %s\n%s" % (" ".join(argv), p.stderr.decode(errors="replace")))
        return wall, int(peak.read().split()[-1]) / 1024.0


def pairs(a, b, runs):
    """Interleaved runs of two commands (argv, pin[, fresh]); lists of their wall times."""
    ta, tb = [], []
    for _ in range(runs):
        ta.append(timed(*a)[0])
        tb.append(timed(*b)[0])
    return ta, tb


def memory_folder():
    """A folder on a file system in memory (tmpfs), or None."""
    shm = Path("/dev/shm")
    if shm.is_dir() and os.access(shm, os.W_OK):
        return Path(tempfile.mkdtemp(prefix="tandrel-goals-", dir=shm))
    return None


def write_seconds(path, size, direct):
    """The file system's own time to take `size` bytes as a new file (dd from /dev/zero in
    4-MB blocks, to the disk then with direct writes and an fsync, as the program writes a
    durable file), the best of three."""
    best = None
    for _ in range(3):
        Path(path).unlink(missing_ok=True)
        os.sync()
        argv = ["dd", "if=/dev/zero", "of=%s" % path, "bs=4M", "count=%d" % size,
                "iflag=count_bytes", "conv=fsync", "status=none"]
        if direct:
            argv.append("oflag=direct")
        start = time.perf_counter()
        subprocess.run(argv, check=True)
        t = time.perf_counter() - start
        best = t if best is None else min(best, t)
    Path(path).unlink(missing_ok=True)
    return best


def machine_ceiling(argv, cores, runs):
    """The most any program could gain from this machine's cores on this work: `cores`
    one-thread runs of `argv` at once, each pinned to its own core, against one alone, as
    work done per second (the best of `runs` rounds each). The cores of a virtual machine
    may share physical cores, caches and the memory's bandwidth, and a core's clock falls
    when all are busy, so this is often well under the number of cores."""
    def at_once():
        start = time.perf_counter()
        procs = [subprocess.Popen(["taskset", "-c", str(c)] + argv, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL) for c in range(cores)]
        for p in procs:
            if p.wait() != 0:
                raise SystemExit("goals: %s failed" % " ".join(argv))
        return time.perf_counter() - start
    alone = min(timed(argv, pin=True)[0] for _ in range(runs))
    together = min(at_once() for _ in range(runs))
    return cores * alone / together


def ratio_text(num, den):
    """min / median of num/den over the pairs (each pair from the same round)."""
    r = sorted(n / d for n, d in zip(num, den))
    return r[0], statistics.median(r)


ROWS = []


def map_genome(fasta, mb, r64):
    """The genome of the map's ready time, `mb` megabases: R64 once, or ten times over
    (chromosome names numbered), for a genome's real density of called regions; a random
    genome of 12 chromosomes when R64 is not at hand."""
    if r64:
        with open(fasta, "w") as f:
            for copy in range(mb // 12):
                for name, seq in r64:
                    f.write(">%s_%d\n%s\n" % (name, copy, seq))
    else:
        random_fasta(fasta, [mb * 1_000_000 // 12] * 12, seed=12, names="chr")


def r64_records():
    """The S. cerevisiae R64 chromosomes of the shared data folder beside the source tree
    (name, letters), or None."""
    here = HERE.parent
    for _ in range(3):
        here = here.parent
        path = here / "shared" / "data" / "scer" / "R64_genome.fa.gz"
        if path.exists():
            import gzip
            records, name, parts = [], None, []
            with gzip.open(path, "rt") as f:
                for line in f:
                    if line.startswith(">"):
                        if name:
                            records.append((name, "".join(parts)))
                        name, parts = line[1:].split()[0], []
                    else:
                        parts.append(line.strip())
            if name:
                records.append((name, "".join(parts)))
            return records
    return None


def row(goal, measured, target, met, detail=""):
    ROWS.append((goal, measured, target, "yes" if met else "NO", detail))
    print("  %-58s %-18s %-10s %-7s %s" % (goal, measured, target, "met" if met else "not met",
                                            detail), flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--records", type=int, default=20000,
                    help="records of the first features rows, of predict and of iLearn's ratio")
    ap.add_argument("--scaling-records", type=int, default=100000,
                    help="records of the features scaling rows to a memory file system and to "
                    "the disk (0: not measured)")
    ap.add_argument("--predict-records", type=int, default=100000,
                    help="records of the goal of predict on all cores against one thread")
    ap.add_argument("--skip-map", action="store_true")
    ap.add_argument("--only", default="features,predict,scan,map",
                    help="the pieces to measure, of features (with iLearn), predict, scan, map")
    args = ap.parse_args()
    pieces = set(args.only.split(","))
    unknown = pieces - {"features", "predict", "scan", "map"}
    if unknown:
        ap.error("--only: no piece named %s" % ", ".join(sorted(unknown)))
    tool = str(Path(args.build) / "bin" / "tandrel")
    cores = os.cpu_count() or 1
    tmp = Path(tempfile.mkdtemp(prefix="tandrel-goals-"))
    load_before = os.getloadavg()
    print("tandrel goals: %s, %d cores (%s), load average %.1f %.1f %.1f"
          % (platform.node(), cores, platform.processor() or platform.machine(), *load_before))
    print("  ratios as min / median of %d interleaved pairs" % args.runs)
    try:
        # features: one thread, all cores, iLearn.
        one = {}
        for length in (300, 1000) if "features" in pieces else ():
            fa = tmp / ("r%d.fa" % length)
            random_fasta(fa, [length] * args.records, seed=7)
            base = [tool, "features", str(fa), "--layout", "rows", "-o", str(tmp / "out.csv")]
            t1, tn = pairs((base + ["--threads", "1"], True),
                           (base + ["--threads", str(cores)], False), args.runs)
            one[length] = min(t1) / args.records
            lo, med = ratio_text(t1, tn)
            row("features all cores / 1 thread, %d bp" % length, "%.1f / %.1fx" % (lo, med),
                ">= 8x", lo >= 8, "1 thread %.2f us/seq" % (one[length] * 1e6))
            fa.unlink()
        # The same at a realistic batch, each run to a new file: on a file system in memory
        # (the program's own scaling; the memory file system's time for the same bytes is
        # shown beside it), to the disk (bounded by the disk: its own time for the same
        # bytes, by direct writes as the program's, is shown beside it, and the most that
        # it allows), and to /dev/null (no file at all).
        shm = memory_folder() if "features" in pieces and args.scaling_records else None
        for length in (300, 1000) if "features" in pieces and args.scaling_records else ():
            n = args.scaling_records
            fa = tmp / ("s%d.fa" % length)
            random_fasta(fa, [length] * n, seed=7)
            places = [("to /dev/null", "/dev/null", None)]
            if shm is not None:
                places.insert(0, ("to a new file in memory", str(shm / "out.csv"), "memory"))
            places.insert(1, ("to a new file on the disk", str(tmp / "out.csv"), "disk"))
            for place, out, kind in places:
                base = [tool, "features", str(fa), "--layout", "rows", "-o", out]
                fresh = out if kind else None
                t1, tn = pairs((base + ["--threads", "1"], True, fresh),
                               (base + ["--threads", str(cores)], False, fresh), args.runs)
                lo, med = ratio_text(t1, tn)
                detail = "1 thread %.2f s, %d threads %.2f s" % (min(t1), cores, min(tn))
                if kind:
                    size = Path(out).stat().st_size
                    alone = write_seconds(out + ".dd", size, direct=kind == "disk")
                    detail += "; %s alone %.2f s for the %.0f MB (dd%s)" % (
                        "the memory file system" if kind == "memory" else "the disk", alone,
                        size / 1e6, ", direct writes" if kind == "disk" else "")
                    if kind == "disk":
                        detail += ", at most %.1fx" % (min(t1) / alone)
                    Path(out).unlink()
                if kind is None:
                    # What the machine itself allows for this work, whatever the program.
                    ceiling = machine_ceiling(base + ["--threads", "1"], cores, args.runs)
                    detail += "; %d one-thread runs at once do %.1fx the work of one" % (
                        cores, ceiling)
                row("features all cores / 1 thread, %d x %d bp, %s" % (n, length, place),
                    "%.1f / %.1fx" % (lo, med), ">= 8x", lo >= 8, detail)
            fa.unlink()
        if shm is not None:
            shutil.rmtree(shm, ignore_errors=True)
        ilearn, why = None, ""
        if one:
            ilearn, why = features_ratio.ilearn_seconds_per_sequence(
                os.environ.get("ILEARN_DIR", ""), str(tmp), runs=max(args.runs, 3))
            if ilearn is None:
                print("  features 1 thread vs iLearn: " + why)
        if ilearn is not None:
            row("features 1 thread vs iLearn PCPseTNC lambda 50, 300 bp",
                "%.0fx" % (ilearn / one[300]), ">= 1000x", ilearn / one[300] >= 1000,
                "iLearn %.2f ms/seq" % (ilearn * 1e3))

        if "predict" in pieces:
            # predict: the feature model against the features alone; all cores against one.
            fa = tmp / "p300.fa"
            random_fasta(fa, [300] * args.records, seed=8)
            feats = [tool, "features", str(fa), "--layout", "rows", "-o", str(tmp / "f.csv")]
            pred = [tool, "predict", "-s", "cerevisiae", "-q", str(fa), "-o", str(tmp / "p.csv")]
            tp, tf = pairs((pred + ["--model", "features"], False), (feats, False), args.runs)
            lo, med = ratio_text(tp, tf)
            row("predict --model features / features, same records", "%.1f / %.1fx" % (lo, med),
                "<= 3x", lo <= 3)
            # All cores against one: the goal on --predict-records records (100,000). The
            # interpreter and the module start (some 45 ms) run beside the reading and the
            # scoring, but the verdicts wait for the module to name its model, so that 20,000
            # records (17 ms of scoring on 15 cores) measure the module's start more than the
            # scaling; the 20,000-record figure, the goal's measure before, is still shown.
            sizes = [args.records]
            if args.predict_records != args.records:
                sizes.append(args.predict_records)
            for n in sizes:
                many = fa
                if n != args.records:
                    many = tmp / ("p300_%d.fa" % n)
                    random_fasta(many, [300] * n, seed=8)
                pred = [tool, "predict", "-s", "cerevisiae", "-q", str(many), "-o",
                        str(tmp / "p.csv")]
                t1, tn = pairs((pred + ["--threads", "1"], True),
                               (pred + ["--threads", str(cores)], False), args.runs)
                lo, med = ratio_text(t1, tn)
                goal = n == args.predict_records
                row("predict all cores / 1 thread, %d records" % n, "%.1f / %.1fx" % (lo, med),
                    ">= 6x" if goal else "(>= 6x)", lo >= 6,
                    "1 thread %.0f ms, all cores %.0f ms" % (min(t1) * 1e3, min(tn) * 1e3))

        s = [tool, "scan", "-s", "cerevisiae", "-q", "-o", str(tmp / "s")]  # the map's too
        if "scan" in pieces:
            # scan --model features against the 550 values of the same windows (2 Mb: the
            # windows as records, 300 bp every 50).
            genome = tmp / "g2.fa"
            random_fasta(genome, [1_000_000] * 2, seed=9, names="chr")
            windows = tmp / "w2.fa"
            with open(genome, "rb") as g, open(windows, "wb") as w:
                for chunk in g.read().split(b">")[1:]:
                    name, _, body = chunk.partition(b"\n")
                    s = body.replace(b"\n", b"")
                    for k in range(0, len(s) - 299, 50):
                        w.write(b">%s_%d\n%s\n" % (name, k, s[k:k + 300]))
            scan = [tool, "scan", "-s", "cerevisiae", "-q", "--model", "features", "-o",
                    str(tmp / "sf"), str(genome)]
            feats = [tool, "features", str(windows), "--layout", "rows", "-o", str(tmp / "f.csv")]
            ts, tf = pairs((scan, False), (feats, False), args.runs)
            lo, med = ratio_text(ts, tf)
            row("scan --model features / features of its windows", "%.1f / %.1fx" % (lo, med),
                "<= 3x", lo <= 3)

            # scan: fragmented against whole, and the peak memory of one long chromosome.
            frag, whole = tmp / "g120_100k.fa", tmp / "g120_12.fa"
            random_fasta(frag, [1200] * 100_000, seed=10, names="contig")
            random_fasta(whole, [10_000_000] * 12, seed=10, names="chr")
            s = [tool, "scan", "-s", "cerevisiae", "-q", "-o", str(tmp / "s")]
            tfrag, twhole = pairs((s + [str(frag)], False), (s + [str(whole)], False), args.runs)
            lo, med = ratio_text(tfrag, twhole)
            row("scan 120 Mb: 100,000 contigs / 12 contigs", "%.2f / %.2fx" % (lo, med), "<= 1.5x",
                lo <= 1.5, "12 contigs %.1f s" % min(twhole))
            frag.unlink()
            whole.unlink()
            long = tmp / "chr100.fa"
            random_fasta(long, [100_000_000], seed=11, names="chr")
            peaks = [timed(s + [str(long)])[1] for _ in range(args.runs)]
            row("scan peak resident memory, one 100-Mb chromosome", "%.0f MB" % min(peaks),
                "<= 100 MB", min(peaks) <= 100)
            long.unlink()

        # The origin map.
        if args.skip_map or "map" not in pieces:
            print("  origin map: skipped")
        elif report_ready.chromium_devtools.find_chromium() is None:
            print("  origin map: chromium is not installed; not measured")
        else:
            r64 = r64_records()
            for mb in (12, 120):
                fasta = tmp / ("m%d.fa" % mb)
                map_genome(fasta, mb, r64)
                prefix = tmp / ("m%d" % mb)
                subprocess.run(s[:-2] + ["--report", "-o", str(prefix), str(fasta)], check=True)
                fasta.unlink()
                ready = report_ready.ready_seconds(prefix.with_suffix(".html"), loads=args.runs)
                row("origin map ready in headless Chromium, %d-Mb %s" % (
                    mb, "R64 scan" + (" x10" if mb > 12 else "") if r64 else "random scan"),
                    "%.2f s" % ready,
                    "<= 2 s", ready <= 2, "page %.1f MB" % (prefix.with_suffix(".html")
                                                          .stat().st_size / 1e6))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print("  load average after: %.1f %.1f %.1f" % os.getloadavg())


if __name__ == "__main__":
    main()
