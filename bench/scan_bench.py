#!/usr/bin/python3
"""Speed of `tandrel scan` over a whole genome, measured side by side in one run.

Runs the scan on 1, 2 and all cores (peak memory and the split into features, scoring and
writing from each run's description), the 550 values of every window alone on one core,
and the older road, `tandrel predict --window`, on one chromosome (it takes minutes for a
whole genome; the comparison is by windows per second). Prints the two ratios the scan is
held to: all cores against `predict --window`, and one core against the 550 values alone.

    bench/scan_bench.py BUILD_DIR [--genome FASTA] [--part CHROM] [--species S] [--model-file F]

Without --genome it uses the S. cerevisiae R64 genome of the shared data folder when it is
there, else a random genome of the same size (and says so).
"""

import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from training.sequences import read_genome, write_fasta  # noqa: E402

STEMS = {"pombe": "s_pombe", "lactis": "k_lactis", "cerevisiae": "s_cerevisiae",
         "pastoris": "p_pastoris"}


def shared_genome():
    """The R64 genome in shared/data beside the source tree or one of its parents."""
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    for _ in range(3):
        here = os.path.dirname(here)
        path = os.path.join(here, "shared", "data", "scer", "R64_genome.fa.gz")
        if os.path.exists(path):
            return path
    return None


SHARED_GENOME = shared_genome()


def run(argv, cwd=None):
    """Runs a command; returns (wall seconds, standard output)."""
    start = time.monotonic()
    p = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = p.communicate()
    wall = time.monotonic() - start
    if p.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (p.returncode, " ".join(argv), err.decode()))
    return wall, out.decode()


def run_measured(argv, cwd=None):
    """Like run, with the child's own peak resident memory (MB) from wait4."""
    start = time.monotonic()
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        p = subprocess.Popen(argv, cwd=cwd, stdout=out, stderr=err)
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.monotonic() - start
        p.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        if p.returncode != 0:
            sys.exit("failed (%d): %s\n%s" % (p.returncode, " ".join(argv), err.read().decode()))
        return wall, usage.ru_maxrss / 1024.0, out.read().decode()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("build_dir")
    ap.add_argument("--genome")
    ap.add_argument("--part", default="chrI", help="chromosome for predict --window")
    ap.add_argument("--species", default="cerevisiae")
    ap.add_argument("--model-file", help="sequence model to scan with (default: the package's)")
    args = ap.parse_args()
    tandrel = os.path.abspath(os.path.join(args.build_dir, "bin", "tandrel"))
    vectors = os.path.abspath(os.path.join(args.build_dir, "bin", "tandrel-scan-vectors-bench"))
    cores = os.cpu_count() or 1

    with tempfile.TemporaryDirectory(prefix="tandrel-scan-bench-") as work:
        genome = args.genome
        label = genome
        if genome is None and SHARED_GENOME:
            genome = os.path.abspath(SHARED_GENOME)
            label = "S. cerevisiae R64"
        if genome is None:
            rng = random.Random(1)
            genome = os.path.join(work, "random.fa")
            write_fasta(genome, [("chr%d" % i, "".join(rng.choice("ACGT") for _ in range(754458)))
                                 for i in range(16)])
            label = "a random genome of 12.07 Mb (the R64 genome was not found)"
        records = list(read_genome(genome).items())
        part = [r for r in records if r[0] == args.part] or records[:1]
        part_fa = os.path.join(work, "part.fa")
        write_fasta(part_fa, part)
        length = sum(len(s) for _, s in records)

        rows = []

        def scan(threads, extra=()):
            prefix = os.path.join(work, "scan%d" % threads)
            wall, peak, _ = run_measured([tandrel, "scan", "-s", args.species, "--threads",
                                          str(threads), "--quiet", "-o", prefix, *extra, genome])
            with open(prefix + ".json") as f:
                d = json.load(f)
            windows = d["totals"]["windows_scored"]
            t = d.get("timing", {})
            rows.append(("scan --model %s, %d thread%s" % (d["model"], threads,
                                                           "" if threads == 1 else "s"),
                         wall, windows / wall, peak, t.get("features"), t.get("scoring"),
                         t.get("writing")))
            return wall, windows, d

        # A given model goes into a copy of the package as the species' sequence model, so
        # that the scan and predict --window answer with the same model.
        given = ()
        if args.model_file:
            package = os.path.join(work, "package")
            shutil.copytree(os.path.join(ROOT, "package"), package,
                            ignore=shutil.ignore_patterns("__pycache__"))
            shutil.copy(args.model_file, os.path.join(package, "models", "%s_sequence.json"
                                                      % STEMS[args.species]))
            given = ("--package", package)
        one_wall, windows, d = scan(1, given)
        scan(2, given)
        all_wall, _, _ = scan(cores, given)
        scan(cores, given + ("--model", "features"))

        _, out = run([vectors, genome, str(d["window"]), str(d["step"]), "1"])
        v_windows, v_seconds = int(out.split()[0]), float(out.split()[1])
        rows.append(("550 values alone, 1 thread", v_seconds, v_windows / v_seconds, None,
                     v_seconds, None, None))

        old_wall, old_peak, out = run_measured(
            [tandrel, "predict", "-s", args.species, *given, "--window", str(d["window"]),
             "--step", str(d["step"]), "-o", os.path.join(work, "old.csv"), part_fa], cwd=work)
        with open(os.path.join(work, "old.csv")) as f:
            old_windows = sum(1 for _ in f)
        old_rate = old_windows / old_wall
        rows.append(("predict --window on %s (%d bp)" % (part[0][0], len(part[0][1])), old_wall,
                     old_rate, old_peak, None, None, None))

    print("tandrel scan: %s, %d bases, %d windows of %d every %d, %d cores"
          % (label, length, windows, d["window"], d["step"], cores))
    print("%-40s %9s %11s %8s %9s %8s %8s" % ("", "seconds", "windows/s", "peak MB", "features",
                                            "scoring", "writing"))
    fmt = lambda v, spec: (spec % v) if v is not None else "-"
    for name, wall, rate, peak, feat, score, write in rows:
        print("%-40s %9.2f %11.0f %8s %9s %8s %8s" % (name, wall, rate, fmt(peak, "%.0f"),
                                                     fmt(feat, "%.2f"), fmt(score, "%.2f"),
                                                     fmt(write, "%.2f")))
    speedup = (windows / all_wall) / old_rate
    floor = one_wall / (v_seconds * windows / v_windows)
    print("ratio: scan on %d cores against predict --window, by rate: %.0f times faster "
          "(goal: at least 100)" % (cores, speedup))
    print("ratio: scan on 1 core against the 550 values alone: %.2f times their time "
          "(goal: at most 3)" % floor)


if __name__ == "__main__":
    main()
