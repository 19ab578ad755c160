#!/usr/bin/python3
"""Two builds of tandrel side by side on the same inputs, runs interleaved (before, after,
before, after ...), min / median of each.

    /usr/bin/python3 bench/before_after.py BEFORE_TANDREL AFTER_TANDREL [--rounds 5]
        [--what features,scan,map]

features: 20,000 random records of 300 and of 1000 bp, both layouts, one thread (pinned to
one core) and all cores, microseconds per sequence, and iLearn's PCPseTNC at lambda 50 when
ILEARN_DIR names a checkout. scan: 120 Mb in 100,000 contigs and in 12 (seconds), and the
peak resident memory of one 100-Mb chromosome (/usr/bin/time). map: the origin map's ready
time in headless Chromium for R64 and R64 ten times over (or random genomes of 12 and 120
Mb without the shared data folder). Prints the load average before and after each part.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import features_ratio  # noqa: E402
import goals  # noqa: E402
import report_ready  # noqa: E402


def mm(values):
    return "%.3f / %.3f" % (min(values), statistics.median(values))


def load():
    print("  load average %.1f %.1f %.1f" % os.getloadavg(), flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("before")
    ap.add_argument("after")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--what", default="features,scan,map")
    args = ap.parse_args()
    builds = (("before", args.before), ("after", args.after))
    cores = str(os.cpu_count() or 1)
    tmp = Path(tempfile.mkdtemp(prefix="tandrel-before-after-"))
    try:
        load()
        if "features" in args.what:
            records = 20000
            res = {}
            for length in (300, 1000):
                goals.random_fasta(tmp / ("r%d.fa" % length), [length] * records, seed=7)
            cases = [(length, layout, threads) for length in (300, 1000)
                     for layout in ("rows", "columns") for threads in ("1", cores)]
            for _ in range(args.rounds):
                for length, layout, threads in cases:
                    for name, tool in builds:
                        argv = [tool, "features", str(tmp / ("r%d.fa" % length)), "--layout",
                                layout, "--threads", threads, "-o", str(tmp / "out.csv")]
                        wall = goals.timed(argv, pin=threads == "1")[0]
                        res.setdefault((length, layout, threads, name), []).append(
                            wall / records * 1e6)
            for length in (300, 1000):
                for layout in ("rows", "columns"):
                    for name, _ in builds:
                        one = res[(length, layout, "1", name)]
                        many = res[(length, layout, cores, name)]
                        up = sorted(a / b for a, b in zip(one, many))
                        print("features %d bp %-7s %-6s: 1 thread %s us/seq, %s threads %s "
                              "us/seq, speed-up %.2f / %.2fx (best / median)"
                              % (length, layout, name, mm(one), cores, mm(many), up[-1],
                                 statistics.median(up)), flush=True)
            ilearn = [features_ratio.ilearn_seconds_per_sequence(
                os.environ.get("ILEARN_DIR", ""), str(tmp))[0] for _ in range(3)]
            if None in ilearn:
                print("iLearn absent (set ILEARN_DIR)")
            else:
                best = statistics.median(ilearn) * 1e6
                print("iLearn PCPseTNC lambda 50, 300 bp: %s ms/seq" % mm([x * 1e3 for x in ilearn]))
                for layout in ("rows", "columns"):
                    for name, _ in builds:
                        one = res[(300, layout, "1", name)]
                        print("  iLearn median / tandrel %s %s, 1 thread: %.0f / %.0fx (tandrel "
                              "min / median)" % (layout, name, best / min(one),
                                                 best / statistics.median(one)), flush=True)
            load()
        if "scan" in args.what:
            goals.random_fasta(tmp / "frag.fa", [1200] * 100_000, seed=10, names="contig")
            goals.random_fasta(tmp / "whole.fa", [10_000_000] * 12, seed=10, names="chr")
            res = {}
            for _ in range(min(args.rounds, 3)):
                for genome in ("frag", "whole"):
                    for name, tool in builds:
                        argv = [tool, "scan", "-s", "cerevisiae", "-q", "-o", str(tmp / "s"),
                                str(tmp / (genome + ".fa"))]
                        res.setdefault((genome, name), []).append(goals.timed(argv)[0])
            for name, _ in builds:
                frag, whole = res[("frag", name)], res[("whole", name)]
                r = sorted(a / b for a, b in zip(frag, whole))
                print("scan 120 Mb %s: 100,000 contigs %s s, 12 contigs %s s, ratio %.2f / %.2fx"
                      % (name, mm(frag), mm(whole), r[0], statistics.median(r)), flush=True)
            (tmp / "frag.fa").unlink()
            (tmp / "whole.fa").unlink()
            goals.random_fasta(tmp / "long.fa", [100_000_000], seed=11, names="chr")
            for name, tool in builds:
                peaks = [goals.timed([tool, "scan", "-s", "cerevisiae", "-q", "-o",
                                      str(tmp / "s"), str(tmp / "long.fa")])[1]
                         for _ in range(2)]
                print("scan %s, one 100-Mb chromosome: peak resident memory %.0f MB"
                      % (name, min(peaks)), flush=True)
            (tmp / "long.fa").unlink()
            load()
        if "map" in args.what and report_ready.chromium_devtools.find_chromium():
            r64 = goals.r64_records()
            for mb in (12, 120):
                fasta = tmp / ("m%d.fa" % mb)
                goals.map_genome(fasta, mb, r64)
                for name, tool in builds:
                    subprocess.run([tool, "scan", "-s", "cerevisiae", "-q", "--report", "-o",
                                    str(tmp / ("m%d_%s" % (mb, name))), str(fasta)], check=True)
                fasta.unlink()
                times = {"before": [], "after": []}
                for _ in range(3):
                    for name, _ in builds:
                        times[name].append(report_ready.ready_seconds(
                            tmp / ("m%d_%s.html" % (mb, name)), loads=1))
                for name, _ in builds:
                    page = tmp / ("m%d_%s.html" % (mb, name))
                    print("origin map %d Mb (%s) %s: ready %s s, page %.1f MB"
                          % (mb, "R64" if r64 else "random", name, mm(times[name]),
                             page.stat().st_size / 1e6), flush=True)
            load()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
