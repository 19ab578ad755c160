"""Whole-process benchmark of `tandrel predict` on many short records, in one run on one
machine: the feature model with the vectors handed to the module in memory, the same with
the feature files kept (--feature-dir), a module that reads feature files only (p<k> per
file and score_files, the way predict worked when it had no in-memory boundary), and the
species' sequence model when the package has one.

    /usr/bin/python3 bench/predict_bench.py [--tool build/bin/tandrel] [--records 5000]
    /usr/bin/python3 bench/predict_bench.py --ratios [--records 100000] [--baseline OLD_TOOL]

Prints the best of three runs of each and the ratios; checks that all give the same lines.
With --ratios, the ratios the thread pool and the C++ feature-file model are judged by, in
one run: predict with the sequence model on one thread and on every core (and OLD_TOOL's
times, a build to compare with), predict --model features and scan --model features (the
records joined into one chromosome, one window per record) against features on the same
records, and the load of the machine while they ran.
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


def load():
    return "load average %.1f / %.1f / %.1f on %d cores" % (*os.getloadavg(), os.cpu_count())


def ratios(a, fasta, tmp):
    """The thread and evaluator ratios on the records of `fasta`."""
    n, cores = a.records, os.cpu_count()
    genome = os.path.join(tmp, "genome.fa")
    with open(fasta) as f, open(genome, "w") as g:
        g.write(">joined\n")
        for line in f:
            if not line.startswith(">"):
                g.write(line)
    print("%d records of %d bp, species %s, best of 3; %s" % (n, a.length, a.species, load()))
    seq = [a.tool, "predict", "-q", "-s", a.species, "--package", a.package, "--model",
           "sequence", fasta]
    rows = []
    for label, tool in (("this build", a.tool), ("baseline", a.baseline)):
        if not tool:
            continue
        one, out_one = best_of(3, [tool] + seq[1:] + ["--threads", "1"])
        # The baseline may not know --threads 0: no option is every core there too.
        every, out_every = best_of(3, [tool] + seq[1:])
        if out_one != out_every:
            sys.exit("%s: one thread and every core disagree" % label)
        rows.append((label, one, every))
        print("  predict, sequence model, %-10s 1 thread %6.2f s, %d threads %6.2f s: "
              "%.1fx" % (label, one, cores, every, one / every))
    features, _ = best_of(3, [a.tool, "features", "--layout", "rows", "-o", os.devnull, fasta])
    predict_f, out_f = best_of(3, [a.tool, "predict", "-q", "-s", a.species, "--package",
                                   a.package, "--model", "features", fasta])
    predict_f1, _ = best_of(3, [a.tool, "predict", "-q", "-s", a.species, "--package",
                                a.package, "--model", "features", "--threads", "1", fasta])
    scan_prefix = os.path.join(tmp, "scan")
    scan_f, _ = best_of(3, [a.tool, "scan", "-q", "-s", a.species, "--package", a.package,
                            "--model", "features", "--window", str(a.length), "--step",
                            str(a.length), "-o", scan_prefix, genome])
    print("  features --layout rows       %6.2f s" % features)
    print("  predict --model features     %6.2f s  (%.2fx features; 1 thread %6.2f s, %.1fx)"
          % (predict_f, predict_f / features, predict_f1, predict_f1 / predict_f))
    print("  scan --model features        %6.2f s  (%.2fx features)" % (scan_f, scan_f / features))
    if a.module:
        module, out_m = best_of(1, [a.tool, "predict", "-q", "-s", a.species, "--package",
                                    a.package, "--model", "module", fasta])
        if out_m != out_f:
            sys.exit("predict --model features and --model module disagree")
        print("  predict --model module       %6.2f s  (the module's Python, same lines)" % module)
    print("  after the runs: %s" % load())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", default=os.path.join(SOURCE, "build", "bin", "tandrel"))
    ap.add_argument("--package", default=os.path.join(SOURCE, "package"))
    ap.add_argument("--records", type=int, default=5000)
    ap.add_argument("--length", type=int, default=300)
    ap.add_argument("--species", default="2")
    ap.add_argument("--ratios", action="store_true", help="only the thread and evaluator ratios")
    ap.add_argument("--baseline", default="", help="another build's tandrel to compare with")
    ap.add_argument("--module", action="store_true",
                    help="with --ratios, also time the module's own scoring once")
    a = ap.parse_args()
    rng = random.Random(5)
    with tempfile.TemporaryDirectory() as tmp:
        fasta = os.path.join(tmp, "records.fa")
        with open(fasta, "w") as f:
            for i in range(a.records):
                f.write(">rec%d\n%s\n" % (i, "".join(rng.choice("ACGT") for _ in range(a.length))))
        if a.ratios:
            return ratios(a, fasta, tmp)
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
