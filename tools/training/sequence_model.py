"""The sequence model: the ACS position weight matrix built from annotated sites, the feature
definition, features computed by `tandrel sequence-features` (never recomputed here), the
logistic regression on them and the version-2 model document that pelvex and the program
both evaluate.

The matrix is always built from the sites of the chromosomes a model is trained on, so a
held-out chromosome never teaches the motif.
"""

import collections
import json
import os
import subprocess
import tempfile

import numpy as np
from sklearn.linear_model import LogisticRegression

from . import dna, model_file
from .dna import ACS_CORE, reverse_complement

# The feature names and letter codes are the evaluator's own (pelvex_sequence), so that a
# model written here names its features as the readers expect.
from pelvex_sequence import _CODE, FEATURE_NAMES  # noqa: E402  (package on the path via training)

CORE_MISMATCHES = 1
B_SIDE, C_SIDE, TRACT_MIN = 150, 100, 5
PWM_FLANK = 3              # bases of the extended ACS 5' of the 11-base core
PWM_FLANK_3 = 20           # and 3' of it, over the B1 element
PWM_PSEUDOCOUNT = 0.5      # per site and position, spread by the background composition
SEARCH = 8                 # bases around an annotated site searched for its best match


def _core_mismatches(s):
    return sum(1 for c, p in zip(s, dna.ACS_CORE_BASES) if c not in p)


def background_composition(genome, chroms):
    """A, C, G, T shares of the chromosomes `chroms`, strand-symmetric (A = T, C = G)."""
    counts = collections.Counter()
    for c in chroms:
        counts.update(genome[c])
    at = (counts["A"] + counts["T"]) / 2.0
    gc = (counts["C"] + counts["G"]) / 2.0
    total = 2.0 * (at + gc)
    return [at / total, gc / total, gc / total, at / total]


def _aligned_sites(genome, sites, score):
    """The best-scoring window of the matrix width in each annotated site +- SEARCH bases,
    read on the site's strand (T-rich strand of the ACS)."""
    width = len(ACS_CORE) + PWM_FLANK + PWM_FLANK_3
    out = []
    for s in sites:
        seq = genome[s.chrom]
        pad = max(PWM_FLANK, PWM_FLANK_3) + SEARCH
        lo, hi = max(0, s.start - pad), min(len(seq), s.end + pad)
        region = seq[lo:hi]
        if s.strand == "-":
            region = reverse_complement(region)
        best = None
        for i in range(0, len(region) - width + 1):
            w = region[i:i + width]
            key = score(w)
            if best is None or key > best[0]:
                best = (key, w)
        if best is not None:
            out.append(best[1])
    return out


def _log_odds(aligned, background):
    width = len(aligned[0])
    rows = []
    for j in range(width):
        counts = collections.Counter(w[j] for w in aligned)
        n = float(len(aligned))
        rows.append([float(np.log((counts[b] + PWM_PSEUDOCOUNT * background[k]) /
                                  (n + PWM_PSEUDOCOUNT) / background[k]))
                     for k, b in enumerate("ACGT")])
    return rows


def _pwm_score(rows, w):
    return sum(rows[j][_CODE[c]] for j, c in enumerate(w))


def build_pwm(genome, acs_sites, chroms):
    """Log-odds rows (A, C, G, T) of the extended ACS (core plus PWM_FLANK bases each side)
    from the SGD ACS sites on `chroms`: aligned first on the core consensus (fewest
    mismatches), then once more on the matrix of that alignment.  Returns (rows, sites)."""
    chroms = set(chroms)
    sites = [s for s in acs_sites if s.chrom in chroms]
    if not sites:
        raise ValueError("no ACS site on the training chromosomes")
    background = background_composition(genome, sorted(chroms))
    first = _aligned_sites(
        genome, sites, lambda w: -_core_mismatches(w[PWM_FLANK:PWM_FLANK + len(ACS_CORE)]))
    rows = _log_odds(first, background)
    second = _aligned_sites(genome, sites, lambda w: _pwm_score(rows, w))
    return _log_odds(second, background), len(sites)


def definition(pwm_rows, site_count, source):
    """The "features" object of a model file."""
    return {
        "acs_pwm": {"log_odds": pwm_rows, "sites": site_count, "source": source,
                    "pseudocount": PWM_PSEUDOCOUNT, "flank_5": PWM_FLANK,
                    "flank_3": PWM_FLANK_3},
        "acs_core": ACS_CORE,
        "core_mismatches": CORE_MISMATCHES,
        "b_side": B_SIDE,
        "c_side": C_SIDE,
        "tract_min": TRACT_MIN,
        "names": list(FEATURE_NAMES),
    }


def run_dump(tandrel, features, fasta_path, window=None, step=None, model_path=None,
             feature_names=FEATURE_NAMES):
    """Rows of `tandrel sequence-features` for a FASTA file: (names, matrix).  With
    `model_path` the definition is that model file and the last column its probability;
    `feature_names` are the columns the definition's family writes."""
    with tempfile.TemporaryDirectory(prefix="pelvex-seqfeat-") as tmp:
        if model_path is None:
            def_path = os.path.join(tmp, "definition.json")
            with open(def_path, "w") as f:
                f.write(model_file.model_text({"features": features}))
        else:
            def_path = model_path
        cmd = [tandrel, "sequence-features", "--definition", def_path]
        if model_path is not None:
            cmd.append("--probability")
        if window:
            cmd += ["--window", str(window), "--step", str(step)]
        out_path = os.path.join(tmp, "features.csv")
        cmd += ["-o", out_path, fasta_path]
        proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if proc.returncode != 0:
            raise RuntimeError("tandrel sequence-features failed (exit %d): %s"
                               % (proc.returncode, proc.stderr.decode(errors="replace").strip()))
        with open(out_path) as f:
            header = f.readline().rstrip("\n").split(",")
            expected = ["name"] + list(feature_names) + (["probability"] if model_path else [])
            if header != expected:
                raise RuntimeError("tandrel sequence-features wrote columns %s" % header)
            names, rows = [], []
            for line in f:
                parts = line.rstrip("\n").split(",")
                names.append(",".join(parts[:-len(expected) + 1]))
                rows.append([float(x) for x in parts[-len(expected) + 1:]])
    return names, np.array(rows, dtype=float).reshape(len(rows), len(expected) - 1)


def feature_matrix(tandrel, features, records):
    """The motif features of (name, sequence) records, one row each, in order."""
    if not records:
        return np.zeros((0, len(FEATURE_NAMES)))
    with tempfile.TemporaryDirectory(prefix="pelvex-seqrec-") as tmp:
        path = os.path.join(tmp, "records.fa")
        with open(path, "w") as f:
            for i, (_, s) in enumerate(records):
                f.write(">r%d\n%s\n" % (i, s))
        _, X = run_dump(tandrel, features, path)
    return X


class SequenceLR:
    """Standardised logistic regression on the motif features, balanced class weights (a
    probability of 0.5 means equal odds whatever the ratio of the training classes)."""

    def __init__(self, C=1.0):
        self.C = C

    def fit(self, X, y):
        X = np.asarray(X, dtype=float)
        self.mean_ = X.mean(axis=0)
        sd = X.std(axis=0)
        self.scale_ = np.where(sd > 0, sd, 1.0)
        self.lr_ = LogisticRegression(C=self.C, class_weight="balanced", max_iter=10000,
                                      tol=1e-8, solver="lbfgs")
        self.lr_.fit((X - self.mean_) / self.scale_, y)
        return self

    def decision_function(self, X):
        return self.lr_.decision_function((np.asarray(X, dtype=float) - self.mean_) / self.scale_)


def document(species_index, species, features, model, a, b, threshold, provenance, figures,
             notes=(), validated=True, warning="", window=(300, 50), genome_scan=()):
    """The complete version-2 sequence-model document (docs/model_format.md)."""
    return {
        "format_version": 2,
        "kind": "sequence",
        "species_index": species_index,
        "species": species,
        "validated": validated,
        "warning": warning,
        "window": {"length": window[0], "step": window[1]},
        "features": features,
        "composition": None,
        "transform": {"kind": "standardise", "mean": [float(v) for v in model.mean_],
                      "scale": [float(v) for v in model.scale_]},
        "classifier": {"kind": "logistic", "coef": [float(v) for v in model.lr_.coef_[0]],
                       "intercept": float(model.lr_.intercept_[0]), "C": model.C},
        "calibration": {"kind": "platt", "a": a, "b": b},
        "threshold": threshold,
        "provenance": provenance,
        "validation": {"figures": list(figures), "notes": list(notes),
                       "genome_scan": list(genome_scan)},
    }


def rounded(doc):
    """`doc` as its file will hold it (floats at 12 significant digits)."""
    return json.loads(model_file.model_text(doc))


def probabilities_from_document(doc, X):
    """Probabilities of feature rows under the document's rounded numbers, in the same
    order of operations as the evaluators (for checks and held-out scoring)."""
    d = rounded(doc)
    mean, scale = d["transform"]["mean"], d["transform"]["scale"]
    coef, icpt = d["classifier"]["coef"], d["classifier"]["intercept"]
    a, b = d["calibration"]["a"], d["calibration"]["b"]
    out = np.empty(len(X))
    for r, x in enumerate(X):
        s = icpt
        for i in range(len(coef)):
            s += coef[i] * ((float(x[i]) - mean[i]) / scale[i])
        t = a * s + b
        out[r] = 1.0 / (1.0 + np.exp(-t)) if t >= 0 else np.exp(t) / (1.0 + np.exp(t))
    return out


