"""Boosted-tree scan models of S. cerevisiae, learnt from their own false peaks and from where
a window lies on its chromosome, and their nested leave-one-chromosome-out validation.

A first model (the same learner) is trained on the origin and background windows of the
training chromosomes and scans them; its highest peaks away from every known origin (OriDB,
any status, and SGD ARS, with the background margin) are the hard negatives, one per
training origin, added to the background of the second, final fit.  Then the score of a
window whose centre lies near a chromosome end is lowered: subtelomeric X elements carry an
ARS consensus that works on plasmids but rarely fires in the chromosome.  The distance and
the penalty are chosen on an inner scan of the training chromosomes (each scored by a model
that did not see it), as are the Platt calibration and the threshold.

Trees are gradient-boosted regression trees of scikit-learn (HistGradientBoostingClassifier),
written node by node with their exact doubles, so that the program and pelvex add the same
leaves in the same order as scikit-learn's predict does.
"""

import bisect
import math

import numpy as np
from sklearn.ensemble import HistGradientBoostingClassifier
from sklearn.ensemble._hist_gradient_boosting import gradient_boosting as _hgb

from .model_file import Exact, ExactList


TREE_SETTINGS = {"max_iter": 300, "learning_rate": 0.05, "max_leaf_nodes": 15,
                 "min_samples_leaf": 20, "l2_regularization": 1.0, "early_stopping": False,
                 "random_state": 0}
HARD_PER_ORIGIN = 1
HARD_MIN_GAP = 1000        # bases between two hard negatives
# (distance, penalty) pairs the inner scan chooses from; (0, 0) leaves ends alone.
END_GRID = [(0, 0.0)] + [(d, p) for d in (1000, 2000, 5000) for p in (1.0, 2.0, 4.0, 8.0)]
# Records at least this long count as chromosomes (the shortest S. cerevisiae chromosome,
# chrI, has 230218 bases); shorter ones only when an end carries a telomeric repeat tract.
CHROMOSOME_MIN_LENGTH = 200000
# The threshold calls this share of the inner scan's windows.
WINDOW_CALL_SHARE = 0.035


class _RootSumsGrower(_hgb.TreeGrower):
    """scikit-learn's tree grower, keeping the sums of gradients and hessians at each tree's
    root: its predictor stores the root's value as 0, and a walk down the tree that credits
    each split with the change of value needs the root's true value."""

    record = None

    def grow(self):
        super().grow()
        if _RootSumsGrower.record is not None:
            _RootSumsGrower.record.append((float(self.root.sum_gradients),
                                           float(self.root.sum_hessians)))


def node_value(sum_gradients, sum_hessians, l2_regularization):
    """A node's Newton step before shrinkage, as scikit-learn's splitter computes the value
    of every other node (same operations, same order, no bounds: no monotonic constraint)."""
    return -sum_gradients / (sum_hessians + l2_regularization + 1e-15)


class Trees:
    """The boosted-tree learner with the fixed settings, single-threaded when OMP_NUM_THREADS
    is 1 (the root sums are a parallel reduction whose bits may follow the thread count, and
    every split is chosen from them)."""

    def __init__(self, **settings):
        self.settings = dict(TREE_SETTINGS, **settings)

    def fit(self, X, y):
        roots = []
        grower = _hgb.TreeGrower
        _RootSumsGrower.record, _hgb.TreeGrower = roots, _RootSumsGrower
        try:
            self.model_ = HistGradientBoostingClassifier(**self.settings).fit(X, y)
        finally:
            _RootSumsGrower.record, _hgb.TreeGrower = None, grower
        self.root_sums_ = roots
        return self

    def decision_function(self, X):
        return self.model_.decision_function(np.asarray(X, dtype=float))


def export_trees(model):
    """The "classifier" object of a model file for a fitted Trees: the baseline and each
    tree's nodes (feature, threshold, children, value), exact.  A leaf's value is the one
    scikit-learn adds; an inner node's is its own Newton step times the learning rate, the
    shrinkage scikit-learn applies to the leaves, so that the values along a path change in
    the units of the score (the root's from the sums the grower kept, the predictor's being
    0)."""
    hgb = model.model_
    shrinkage = float(hgb.learning_rate)
    l2 = float(hgb.l2_regularization)
    if len(model.root_sums_) != len(hgb._predictors):
        raise ValueError("the fit kept %d root sums for %d trees"
                         % (len(model.root_sums_), len(hgb._predictors)))
    trees = []
    for (predictor,), (g, h) in zip(hgb._predictors, model.root_sums_):
        nodes = predictor.nodes
        leaf = nodes["is_leaf"].astype(bool)
        if nodes["is_categorical"].any():
            raise ValueError("categorical splits are not written")
        value = [float(v) if lf else float(v) * shrinkage
                 for v, lf in zip(nodes["value"], leaf)]
        if not leaf[0]:
            value[0] = node_value(g, h, l2) * shrinkage
        trees.append({
            "feature": [int(v) if not lf else 0 for v, lf in zip(nodes["feature_idx"], leaf)],
            "threshold": ExactList(float(v) if not lf else 0.0
                                   for v, lf in zip(nodes["num_threshold"], leaf)),
            "left": [int(v) if not lf else -1 for v, lf in zip(nodes["left"], leaf)],
            "right": [int(v) if not lf else -1 for v, lf in zip(nodes["right"], leaf)],
            "value": ExactList(value),
        })
    return {"kind": "trees", "baseline": Exact(float(hgb._baseline_prediction.ravel()[0])),
            "trees": trees, "settings": dict(model.settings)}


def tree_scores(classifier, X):
    """Scores of rows X under a written "classifier" object, in the evaluators' order:
    the baseline, then each tree's leaf."""
    X = np.asarray(X, dtype=float)
    s = np.full(len(X), float(classifier["baseline"]))
    for t in classifier["trees"]:
        feature, thr = np.array(t["feature"]), np.array(t["threshold"], dtype=float)
        left, right = np.array(t["left"]), np.array(t["right"])
        value = np.array(t["value"], dtype=float)
        node = np.zeros(len(X), dtype=int)
        active = left[node] >= 0
        while active.any():
            idx = np.flatnonzero(active)
            n = node[idx]
            go_left = X[idx, feature[n]] <= thr[n]
            node[idx] = np.where(go_left, left[n], right[n])
            active = left[node] >= 0
        s = s + value[node]
    return s


def end_distance(starts, width, length):
    """Bases from each window's centre to the nearer end of its record."""
    centre = np.asarray(starts) + width // 2
    return np.minimum(centre, length - centre)


def with_ends(scores, to_end, distance, penalty):
    return np.where(to_end < distance, scores - penalty, scores)


def mine_hard_negatives(scores, chrom, start, allowed, count, min_gap=HARD_MIN_GAP):
    """Indices of the `count` highest-scoring allowed windows, no two of one chromosome
    closer than `min_gap` bases (highest first; ties in window order)."""
    idx = np.flatnonzero(allowed)
    idx = idx[np.argsort(-scores[idx], kind="stable")]
    taken, out = {}, []
    for k in idx:
        starts = taken.setdefault(chrom[k], [])
        i = bisect.bisect_left(starts, start[k])
        if (i < len(starts) and starts[i] - start[k] < min_gap) or \
                (i > 0 and start[k] - starts[i - 1] < min_gap):
            continue
        starts.insert(i, start[k])
        out.append(k)
        if len(out) >= count:
            break
    return np.array(out, dtype=int)


def call_regions(p, starts, threshold, min_distance=1000, width=300):
    """The scan's regions of one chromosome (as the program calls them, src/scan/
    scan_regions.cpp): [(start, end, peak probability, peak window index)]."""
    n = len(p)
    clusters = []
    for k in range(n):
        if not p[k] >= threshold:
            continue
        if clusters and starts[k] <= starts[clusters[-1][1]] + width:
            clusters[-1][1] = k
        else:
            clusters.append([k, k])
    candidates = []
    for first, last in clusters:
        a = first
        while a <= last:
            b = a
            while b < last and p[b + 1] == p[a]:
                b += 1
            rises = a == first or p[a - 1] < p[a]
            falls = b == last or p[b + 1] < p[b]
            if rises and falls and p[a] >= threshold:
                candidates.append(a + (b - a) // 2)
            a = b + 1
    kept_centres, kept = [], set()
    for k in sorted(candidates, key=lambda k: -p[k]):
        c = starts[k] + width // 2
        i = bisect.bisect_left(kept_centres, c)
        if i < len(kept_centres) and kept_centres[i] - c < min_distance:
            continue
        if i > 0 and c - kept_centres[i - 1] < min_distance:
            continue
        kept_centres.insert(i, c)
        kept.add(k)
    regions = []
    for first, last in clusters:
        peaks = [k for k in range(first, last + 1) if k in kept]
        begin = starts[first]
        for i, pk in enumerate(peaks):
            end = starts[last] + width
            if i + 1 < len(peaks):
                valley = pk + 1
                for k in range(valley + 1, peaks[i + 1]):
                    if p[k] < p[valley]:
                        valley = k
                end = starts[valley] + width // 2
            regions.append((begin, end, float(p[pk]), pk))
            begin = end
    return regions


def ranked_regions(prob, thresholds, genome_windows, chroms, min_distance=1000):
    """Regions of the chromosomes `chroms`, each called at its own threshold, ranked
    genome-wide by peak probability (ties in genome order): (chrom, start, end, peak,
    window index)."""
    out = []
    for ci, c in enumerate(chroms):
        idx = genome_windows.index_of[c]
        for s, e, pk, k in call_regions(prob[c], genome_windows.start[idx], thresholds[c],
                                        min_distance):
            out.append((-pk, ci, s, c, e, int(idx[k])))
    out.sort()
    return [(c, s, e, -npk, k) for npk, _, s, c, e, k in out]


def top_counts(regions, confirmed, likely, tops=(100, 300)):
    """Regions among the top N on a Confirmed and on a Confirmed-or-Likely origin."""
    out = {}
    for top in tops:
        chosen = regions[:top]
        out[str(top)] = {
            "confirmed": int(sum(confirmed.overlaps(c, s, e) for c, s, e, _, _ in chosen)),
            "confirmed_or_likely": int(sum(likely.overlaps(c, s, e)
                                           for c, s, e, _, _ in chosen))}
    return out


class GenomeWindows:
    """The scan windows of a genome (300 bp every 50): chromosome, start, distance to the
    record's end, and the index of each chromosome's windows."""

    def __init__(self, names, lengths, width):
        self.chrom = np.array([n.rsplit(":", 1)[0] for n in names])
        self.start = np.array([int(n.rsplit(":", 1)[1].split("-")[0]) for n in names])
        self.width = width
        self.index_of = {c: np.flatnonzero(self.chrom == c) for c in lengths}
        self.to_end = np.zeros(len(names), dtype=int)
        for c, idx in self.index_of.items():
            self.to_end[idx] = end_distance(self.start[idx], width, lengths[c])


def share_threshold(probabilities, share=WINDOW_CALL_SHARE):
    """The probability from which `share` of the windows are called."""
    p = np.sort(np.asarray(probabilities))
    k = int(math.floor(len(p) * (1.0 - share)))
    return float(min(max(p[min(k, len(p) - 1)], 1e-6), 1 - 1e-6))


def rank_precision_field(table, page):
    """The model file's `rank_precision`: `table` (from `rank_precision`) with its source,
    the nested leave-one-chromosome-out scan of the validation page `page`."""
    return dict(table, source="the nested leave-one-chromosome-out scan of %s: for every "
                "tenth region ranked by peak, its peak and the share of the regions up to it "
                "on an OriDB Confirmed or Likely origin" % page)


def rank_precision(regions, likely, step=10):
    """The expected precision of a call from its peak: for every `step`-th region of a
    ranked leave-one-chromosome-out scan (and the last), its peak and the share of the
    regions up to it that lie on a Confirmed or Likely origin."""
    peaks, precision, hits = [], [], 0
    for r, (c, s, e, pk, _) in enumerate(regions, 1):
        hits += bool(likely.overlaps(c, s, e))
        if r % step == 0 or r == len(regions):
            peaks.append(float(pk))
            precision.append(hits / r)
    return {"peak": peaks, "precision": precision}
