#!/usr/bin/python3
"""Times the pure-Python predictor: score_vectors on 10,000 vectors and score_files on 1,000
feature files, with the shipped S. cerevisiae model.

    /usr/bin/python3 tools/dev/bench_pelvex.py --tandrel build/bin/tandrel
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # tools/

from training import ROOT  # noqa: E402  (and the package folder on the path)
import pelvex  # noqa: E402
import pelvex_features  # noqa: E402


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--tandrel", required=True)
    ap.add_argument("--fasta", default=os.path.join(ROOT, "tests", "package", "fixtures",
                                                    "scer_chrI_heldout.fa"))
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([args.tandrel, "features", "--layout", "rows", "--feature-dir", d, "-o",
                        os.path.join(d, "table.csv"), args.fasta], check=True)
        files = sorted((os.path.join(d, n) for n in os.listdir(d) if n.startswith("res")),
                       key=lambda p: int(os.path.basename(p)[3:-4]))
        vectors = [pelvex_features.read_feature_file(f) for f in files]
        vectors = (vectors * (10000 // len(vectors) + 1))[:10000]
        t = time.perf_counter()
        pelvex.score_vectors(2, vectors)
        vec_s = time.perf_counter() - t
        names = (files * (1000 // len(files) + 1))[:1000]
        t = time.perf_counter()
        pelvex.score_files(2, names)
        file_s = time.perf_counter() - t
    print("score_vectors: 10,000 vectors in %.3f s (%.1f us each)" % (vec_s, vec_s * 100))
    print("score_files:   1,000 feature files in %.3f s (%.1f us each)" % (file_s, file_s * 1000))


if __name__ == "__main__":
    main()
