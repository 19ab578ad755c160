"""The S. pombe sequence model: logistic regression on the AT-island features of one scan
window, computed by `tandrel sequence-features` (never recomputed here), its validation by
chromosome and by 1-Mb block, and its threshold for a genome scan.

The threshold of a sequence model is set for genome scans: the probability above which a
scan of the chromosomes the model was trained on calls `pombe_scan.TARGET_SHARE` of its
windows.  That choice reads no labels, and it is made on training chromosomes only.
"""

import os
import tempfile

import numpy as np
from sklearn.metrics import roc_auc_score

from . import (model_file, modeling, pombe, pombe_scan, sequence_model, sequences, validation,
               windows)

ISLAND_NAMES = ("window_at", "short_max_at", "short_min_at", "long_max_at", "long_min_at",
                "short_max_asymmetry", "window_asymmetry", "longest_tract", "tract_share",
                "longest_at_run", "at_run_share", "at_runs_per_kb")
DEFINITION = {"family": "at_island", "profile_short": 50, "profile_long": 100, "tract_min": 6,
              "at_run_min": 12, "names": list(ISLAND_NAMES)}


def feature_matrix(tandrel, seqs, definition=DEFINITION):
    """The AT-island features of the sequences, one row each, in order."""
    if not seqs:
        return np.zeros((0, len(ISLAND_NAMES)))
    with tempfile.TemporaryDirectory(prefix="pombe-island-") as tmp:
        path = os.path.join(tmp, "records.fa")
        sequences.write_fasta(path, [("r%d" % i, s) for i, s in enumerate(seqs)])
        _, X = sequence_model.run_dump(tandrel, definition, path,
                                       feature_names=definition["names"])
    return X


def scan_probabilities(tandrel, doc, segments, window, step):
    """The model's probability of every scan window of the gap-free `segments`, from the
    program's own evaluator: a list of (chrom, start, end, probability)."""
    with tempfile.TemporaryDirectory(prefix="pombe-seqscan-") as tmp:
        model_path = os.path.join(tmp, "model.json")
        model_file.write_model(model_path, doc)
        fasta = os.path.join(tmp, "segments.fa")
        where = pombe_scan.write_segments(fasta, segments)
        names, X = sequence_model.run_dump(tandrel, None, fasta, window, step, model_path,
                                           feature_names=doc["features"]["names"])
    out = []
    for name, row in zip(names, X):
        seg, a, b = windows.parse_region(name)
        chrom, offset = where[seg]
        out.append((chrom, offset + a, offset + b, float(row[-1])))
    return out


def cross_validate(X, y, groups, make, train_mask=None):
    """Out-of-fold decision scores over the groups (features are the same on both strands,
    so each window enters once)."""
    oof = np.full(len(y), np.nan)
    mask = np.ones(len(y), dtype=bool) if train_mask is None else train_mask
    for g in sorted(set(groups.tolist())):
        test = np.flatnonzero(groups == g)
        train = np.flatnonzero((groups != g) & mask)
        oof[test] = make().fit(X[train], y[train]).decision_function(X[test])
    return oof


def fit_document(X, y, rows, blocks, make, species_doc):
    """A model fitted on `rows` with Platt calibration from an inner blocked
    cross-validation over the same rows; threshold 0.5 until the scan sets it."""
    inner = cross_validate(X[rows], y[rows], blocks[rows], make)
    a, b = modeling.platt(inner, y[rows])
    model = make().fit(X[rows], y[rows])
    return species_doc(model, a, b, 0.5), model, (a, b)


def share_threshold_of(tandrel, doc, genome, chroms, window, step):
    """The threshold at which the model calls TARGET_SHARE of the windows of `chroms`
    (scanned every THRESHOLD_GRID steps)."""
    segments = pombe.acgt_segments({c: genome[c] for c in chroms}, window)
    p = [q[3] for q in scan_probabilities(tandrel, doc, segments, window,
                                          step * pombe_scan.THRESHOLD_GRID)]
    return pombe_scan.share_threshold(p, pombe_scan.TARGET_SHARE)


def feature_report(X, y, blocks, masks, make, extra=()):
    """What each feature adds: its AUC alone, and the blocked-CV AUC of the model without it
    (every model trained on both kinds of background). `extra` rows are (name, matrix) of
    other inputs, (name, matrix, make), evaluated the same way."""
    def aucs(M, make=make):
        o = cross_validate(M, y, blocks, make)
        return {neg: float(roc_auc_score(y[m], o[m])) for neg, m in masks.items()}
    rows = [dict(feature="all %d AT-island features (shipped)" % X.shape[1], **aucs(X))]
    for name, M, make_other in extra:
        rows.append(dict(feature=name, **aucs(M, make_other)))
    for i, name in enumerate(ISLAND_NAMES):
        row = {"feature": name}
        for neg, m in masks.items():
            row["alone_" + neg] = float(roc_auc_score(y[m], X[m, i]))
        for neg, v in aucs(np.delete(X, i, axis=1)).items():
            row["without_" + neg] = v
        rows.append(row)
    return rows


def evaluate_sets(name, y, prob, groups, masks, threshold, rng, X_at):
    out = []
    for neg, m in masks.items():
        f = validation.evaluate("%s, %s background" % (name, neg), y[m], prob[m], groups[m],
                                threshold, rng, "")
        f["at_only_auc"] = float(roc_auc_score(y[m], X_at[m]))
        out.append(f)
    return out
