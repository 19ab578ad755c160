"""Whole-process throughput of `tandrel features` (FASTA in, feature table out) on one core and
on all cores, against iLearn's PCPseTNC at lambda = 50 on the same sequences and machine.

Usage: features_ratio.py TANDREL [--records N] [--threads T]
iLearn runs when ILEARN_DIR names a checkout of Superzchen/iLearn (with its Python
dependencies, pandas among them, installed); otherwise the script says it is absent.
Prints the per-sequence times and the two ratios (goals: at least 1000 times iLearn's rate on
one core, and at least 8 times the one-core rate on 15 cores).
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

LENGTH = 300  # bases per sequence


def write_fasta(path, count, seed=7):
    rng = random.Random(seed)
    with open(path, "w") as f:
        for i in range(count):
            f.write(">s%d\n%s\n" % (i, "".join(rng.choices("ACGT", k=LENGTH))))


def best_time(cmd, runs=3, **kw):
    best = None
    for _ in range(runs):
        t = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, **kw)
        t = time.perf_counter() - t
        best = t if best is None else min(best, t)
    return best


def ilearn_seconds_per_sequence(folder, tmp, runs=1):
    """iLearn's marginal time per sequence: the difference of a 300-record and a 100-record
    run over 200, so that its start-up (about 1.5 s of imports) is not counted. With `runs`
    above 1 the two sizes are run in turn that many times each and the best of each is taken
    (other work on the machine only ever adds to a run)."""
    script = os.path.join(os.environ.get("ILEARN_DIR", ""), "iLearn-nucleotide-Pse.py")
    if not os.path.isfile(script):
        return None, "iLearn absent (set ILEARN_DIR to a checkout of Superzchen/iLearn)"
    times = {100: [], 300: []}
    for _ in range(runs):
        for n in (100, 300):
            fa = os.path.join(tmp, "ilearn%d.fa" % n)
            if not os.path.exists(fa):
                write_fasta(fa, n)
            cmd = [sys.executable, script, "--file", fa, "--method", "PCPseTNC", "--lamada",
                   "50", "--format", "csv", "--out", os.path.join(tmp, "ilearn.csv")]
            try:
                times[n].append(best_time(["taskset", "-c", "0"] + cmd, runs=1, cwd=folder,
                                          stderr=subprocess.PIPE))
            except subprocess.CalledProcessError as e:
                return None, "iLearn failed: %s" % e.stderr.decode(errors="replace").strip()[-300:]
    return (min(times[300]) - min(times[100])) / 200, None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tandrel")
    ap.add_argument("--records", type=int, default=100000)
    ap.add_argument("--threads", type=int, default=15)
    args = ap.parse_args()
    tmp = tempfile.mkdtemp(prefix="tandrel-ratio-")
    try:
        fa = os.path.join(tmp, "in.fa")
        write_fasta(fa, args.records)
        out = os.path.join(tmp, "out.csv")
        base = [args.tandrel, "features", fa, "-o", out]
        one = best_time(["taskset", "-c", "0"] + base + ["--threads", "1"]) / args.records
        cores = min(args.threads, os.cpu_count() or 1)
        many = best_time(base + ["--threads", str(cores)]) / args.records
        print("tandrel features, %d records of %d bp, column layout to a file:"
              % (args.records, LENGTH))
        print("  one core:  %.2f us per sequence" % (one * 1e6))
        print("  %d cores: %.2f us per sequence; %.1fx the one-core rate (goal >= 8x on 15)"
              % (cores, many * 1e6, one / many))
        ilearn, why = ilearn_seconds_per_sequence(os.environ.get("ILEARN_DIR", ""), tmp)
        if ilearn is None:
            print("  " + why + "; ratio not measured")
        else:
            print("  iLearn PCPseTNC, lambda 50, one core: %.2f ms per sequence" % (ilearn * 1e3))
            print("  tandrel on one core / iLearn: %.0fx as fast per sequence (goal >= 1000x)"
                  % (ilearn / one))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
