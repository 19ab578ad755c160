"""Feature vectors of training sequences, computed by `tandrel features` and read back through
the predictor's own feature-file parser, so that training sees exactly the numbers that the
predictor sees at run time (534 whole thousandths, 16 Markov values in %.6g form)."""

import hashlib
import os
import subprocess
import tempfile

import numpy as np
import pelvex_features
from pelvex_domain import FEATURE_COUNT, PSEKNC_COUNT, feature_file_name

from . import sequences


def file_vector(row):
    """A row of a feature matrix as pelvex takes a vector: whole thousandths as ints, then
    the Markov values as floats."""
    return [int(x) for x in row[:PSEKNC_COUNT]] + [float(x) for x in row[PSEKNC_COUNT:]]


def feature_matrix(tandrel, records, cache_dir=None):
    """An (n, 550) float array of the records' feature vectors, in feature-file units.

    `records` is a list of (name, sequence); `tandrel` the path of the tandrel program.
    Every record must be at least 55 bases of A, C, G, T.  With `cache_dir`, matrices are
    kept as .npy files keyed by the SHA-256 of the FASTA text and the program's bytes.
    """
    if not records:
        return np.zeros((0, FEATURE_COUNT))
    fasta = "".join(">%s\n%s\n" % (n, s) for n, s in records).encode("ascii")
    key = None
    if cache_dir:
        h = hashlib.sha256(fasta)
        h.update(sequences.sha256_of(tandrel).encode("ascii"))
        key = os.path.join(cache_dir, h.hexdigest() + ".npy")
        if os.path.exists(key):
            return np.load(key)
    with tempfile.TemporaryDirectory(prefix="pelvex-features-") as tmp:
        fasta_path = os.path.join(tmp, "windows.fa")
        with open(fasta_path, "wb") as f:
            f.write(fasta)
        out_dir = os.path.join(tmp, "files")
        proc = subprocess.run([tandrel, "features", "--layout", "rows", "--feature-dir",
                               out_dir, "-o", os.path.join(tmp, "table.csv"), fasta_path],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if proc.returncode != 0:
            raise RuntimeError("tandrel features failed (exit %d): %s"
                               % (proc.returncode, proc.stderr.decode(errors="replace").strip()))
        rows = [pelvex_features.read_feature_file(os.path.join(out_dir, feature_file_name(i)))
                for i in range(len(records))]
    x = np.array(rows, dtype=float)
    if key:
        os.makedirs(cache_dir, exist_ok=True)
        tmp_key = key + ".tmp.npy"
        np.save(tmp_key, x)
        os.replace(tmp_key, key)
    return x
