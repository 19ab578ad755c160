"""Grouped cross-validation and the figures of the validation report.

Metrics at a threshold are computed with class weights that make positives and negatives
count equally (as on a 1:1 set), so sensitivity, specificity, accuracy and MCC do not move
with the number of background windows drawn per origin; AUC does not depend on it anyway.
"""

import numpy as np
from sklearn.metrics import average_precision_score, roc_auc_score, roc_curve


def grouped_oof(fit_score, n, groups, train_mask=None):
    """Out-of-fold scores: for every group g, `fit_score(train_index, test_index)` is called
    with the rows outside g (and inside `train_mask`) and the rows of g, and returns the
    scores of the test rows.  Returns an array of n scores, one per row."""
    groups = np.asarray(groups)
    oof = np.full(n, np.nan)
    for g in sorted(set(groups.tolist())):
        test = np.flatnonzero(groups == g)
        train = np.flatnonzero((groups != g) & (True if train_mask is None else train_mask))
        oof[test] = fit_score(train, test)
    return oof


def balanced_weights(y):
    y = np.asarray(y)
    npos, nneg = int((y == 1).sum()), int((y == 0).sum())
    return np.where(y == 1, 0.5 / max(npos, 1), 0.5 / max(nneg, 1))


def threshold_metrics(y, prob, threshold):
    """Sensitivity, specificity, accuracy and MCC at `threshold` (balanced weights)."""
    y = np.asarray(y)
    call = np.asarray(prob) >= threshold
    w = balanced_weights(y)
    tp = float(w[(y == 1) & call].sum())
    fn = float(w[(y == 1) & ~call].sum())
    tn = float(w[(y == 0) & ~call].sum())
    fp = float(w[(y == 0) & call].sum())
    sens = tp / (tp + fn) if tp + fn else 0.0
    specificity = tn / (tn + fp) if tn + fp else 0.0
    den = np.sqrt((tp + fp) * (tp + fn) * (tn + fp) * (tn + fn))
    mcc = (tp * tn - fp * fn) / den if den > 0 else 0.0
    return {"sensitivity": sens, "specificity": specificity,
            "accuracy": (sens + specificity) / 2.0, "mcc": float(mcc)}


def youden_threshold(y, prob):
    """The probability threshold that maximises sensitivity + specificity."""
    fpr, tpr, thr = roc_curve(y, prob)
    best = int(np.argmax(tpr - fpr))
    return float(min(max(thr[best], 1e-6), 1 - 1e-6))


def bootstrap_auc(y, score, rng, rounds=1000):
    """95% interval of the AUC over bootstrap resamples that keep both class sizes."""
    y = np.asarray(y)
    score = np.asarray(score)
    pos, neg = np.flatnonzero(y == 1), np.flatnonzero(y == 0)
    aucs = []
    for _ in range(rounds):
        idx = np.concatenate([rng.choice(pos, len(pos)), rng.choice(neg, len(neg))])
        aucs.append(roc_auc_score(y[idx], score[idx]))
    lo, hi = np.percentile(aucs, [2.5, 97.5])
    return float(lo), float(hi)


def evaluate(name, y, prob, groups, threshold, rng, description=""):
    """All figures of one evaluation set (pooled out-of-fold probabilities)."""
    y = np.asarray(y)
    prob = np.asarray(prob)
    groups = np.asarray(groups)
    per_group = []
    for g in sorted(set(groups.tolist())):
        m = groups == g
        if len(set(y[m].tolist())) == 2:
            per_group.append(roc_auc_score(y[m], prob[m]))
    out = {"name": name, "description": description,
           "positives": int((y == 1).sum()), "negatives": int((y == 0).sum()),
           "auc": float(roc_auc_score(y, prob)),
           "average_precision": float(average_precision_score(y, prob)),
           "auc_per_fold_mean": float(np.mean(per_group)),
           "auc_per_fold_sd": float(np.std(per_group)),
           "folds": len(per_group),
           "threshold": float(threshold)}
    out["auc_ci95"] = list(bootstrap_auc(y, prob, rng))
    out.update(threshold_metrics(y, prob, threshold))
    return out
