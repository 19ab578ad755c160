"""Whole-process benchmark of `tandrel predict` on many short records, in one run on one
machine: the feature model with the vectors handed to the module in memory, the same with
the feature files kept (--feature-dir), a module that reads feature files only (p<k> per
file and score_files, the way predict worked when it had no in-memory boundary), and the
species' sequence model when the package has one.

    /usr/bin/python3 bench/predict_bench.py [--tool build/bin/tandrel] [--records 5000]

Prints the best of three runs of each and the ratios; checks that all give the same lines.
"""

import argparse
import os
import random
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)

FILES_ONLY_MODULE = '''import importlib.util, os, sys
REAL = %r
sys.path.insert(0, REAL)
_spec = importlib.util.spec_from_file_location("pelvex_real", os.path.join(REAL, "pelvex.py"))
_real = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_real)
p0, p1, p2, p3 = _real.p0, _real.p1, _real.p2, _real.p3
score_files, threshold, warning = _real.score_files, _real.threshold, _real.warning
'''


def best_of(runs, args, may_fail=False):
    times, out = [], None
    for _ in range(runs):
        t0 = time.perf_counter()
        r = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        times.append(time.perf_counter() - t0)
        if r.returncode != 0:
            if may_fail:
                return None, None
            sys.exit("failed: %s\n%s" % (" ".join(args), r.stderr.decode()))
        out = r.stdout
    return min(times), out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", default=os.path.join(SOURCE, "build", "bin", "tandrel"))
    ap.add_argument("--package", default=os.path.join(SOURCE, "package"))
    ap.add_argument("--records", type=int, default=5000)
    ap.add_argument("--length", type=int, default=300)
    ap.add_argument("--species", default="2")
    a = ap.parse_args()
    rng = random.Random(5)
    with tempfile.TemporaryDirectory() as tmp:
        fasta = os.path.join(tmp, "records.fa")
        with open(fasta, "w") as f:
            for i in range(a.records):
                f.write(">rec%d\n%s\n" % (i, "".join(rng.choice("ACGT") for _ in range(a.length))))
        files_pkg = os.path.join(tmp, "files_only")
        os.mkdir(files_pkg)
        with open(os.path.join(files_pkg, "pelvex.py"), "w") as f:
            f.write(FILES_ONLY_MODULE % os.path.abspath(a.package))
        base = [a.tool, "predict", "-q", "-s", a.species, "--model", "features"]
        memory, out_memory = best_of(3, base + ["--package", a.package, fasta])
        kept, out_kept = best_of(3, base + ["--package", a.package, "--feature-dir",
                                            os.path.join(tmp, "kept"), fasta])
        files, out_files = best_of(3, base + ["--package", files_pkg, fasta])
        if not (out_memory == out_kept == out_files):
            sys.exit("the three ways disagree")
        sequence, _ = best_of(3, [a.tool, "predict", "-q", "-s", a.species, "--model",
                                  "sequence", "--package", a.package, fasta], may_fail=True)
        n = a.records
        print("tandrel predict, %d records of %d bp, species %s (best of 3):" % (n, a.length,
                                                                            a.species))
        print("  in memory             %6.2f s  %7.1f us/record" % (memory, 1e6 * memory / n))
        print("  in memory, files kept %6.2f s  %7.1f us/record" % (kept, 1e6 * kept / n))
        print("  feature files only    %6.2f s  %7.1f us/record" % (files, 1e6 * files / n))
        print("  ratio files only / in memory: %.1f" % (files / memory))
        if sequence is None:
            print("  sequence model: none for this species")
        else:
            print("  sequence model        %6.2f s  %7.1f us/record" % (sequence,
                                                                   1e6 * sequence / n))


if __name__ == "__main__":
    main()
