"""The steps shared by every training run: window sets with their features, grouped
cross-validation, the final fit with calibration and threshold, and the model document."""

import collections
import datetime
import os
import subprocess

import numpy as np
import pelvex_features
import pelvex_models
from pelvex_domain import SPECIES

from . import features, modeling, sequences, validation, windows
from .dna import reverse_complement


class WindowSet:
    """Rows of a training or test set: labels, groups, kinds ("origin", "random",
    "at-matched", "given"), lengths, the feature matrix X and the feature matrix Xrc of the
    reverse-complemented sequences (training uses both strands; tests use X only)."""

    def __init__(self, names, seqs, labels, groups, kinds, tandrel, cache_dir=None, rc=True):
        self.names = list(names)
        self.seqs = list(seqs)
        self.y = np.asarray(labels, dtype=int)
        self.groups = np.asarray(groups)
        self.kinds = np.asarray(kinds)
        self.lengths = np.array([len(s) for s in seqs])
        self.at = np.array([sequences.at_fraction(s) for s in seqs])
        self.X = features.feature_matrix(tandrel, list(zip(self.names, seqs)), cache_dir)
        self.Xrc = None
        if rc:
            self.Xrc = features.feature_matrix(
                tandrel, [(n + "_rc", reverse_complement(s)) for n, s in zip(self.names, seqs)],
                cache_dir)

    @classmethod
    def from_windows(cls, genome, ws, tandrel, cache_dir=None, rc=True):
        kinds = ["origin" if w.label == 1 else w.source for w in ws]
        return cls([windows.window_name(w) for w in ws],
                   [windows.window_sequence(genome, w) for w in ws],
                   [w.label for w in ws], [w.group for w in ws], kinds, tandrel, cache_dir, rc)

    def __len__(self):
        return len(self.y)

    def training_rows(self, index):
        """Features and labels of rows `index` on both strands (for fitting)."""
        if self.Xrc is None:
            return self.X[index], self.y[index]
        return (np.vstack([self.X[index], self.Xrc[index]]),
                np.concatenate([self.y[index], self.y[index]]))


def cross_validate(train_set, make_model, train_mask=None, test_sets=()):
    """Grouped cross-validation: for every group of `train_set`, a model from
    `make_model()` is fitted on the other groups' rows (restricted to `train_mask`) and
    scores the group's rows, and the rows of the same group in every extra test set.
    Returns the out-of-fold scores of `train_set` and a list for `test_sets`."""
    n = len(train_set)
    mask = np.ones(n, dtype=bool) if train_mask is None else np.asarray(train_mask)
    oof = np.full(n, np.nan)
    extra = [np.full(len(t), np.nan) for t in test_sets]
    for g in sorted(set(train_set.groups.tolist())):
        test = np.flatnonzero(train_set.groups == g)
        train = np.flatnonzero((train_set.groups != g) & mask)
        X, y = train_set.training_rows(train)
        model = make_model().fit(X, y)
        oof[test] = model.decision_function(train_set.X[test])
        for t, out in zip(test_sets, extra):
            rows = np.flatnonzero(t.groups == g)
            if len(rows):
                out[rows] = model.decision_function(t.X[rows])
    return oof, extra


def fold_groups(n, folds, seed):
    """Groups 0..folds-1 for n rows without a natural grouping, in a seeded random order."""
    rng = np.random.default_rng(seed)
    g = np.arange(n) % folds
    rng.shuffle(g)
    return g


def calibrate(oof_scores, y):
    """Platt calibration of out-of-fold scores and the Youden threshold of the result."""
    a, b = modeling.platt(oof_scores, y)
    prob = modeling.sigmoid(a * np.asarray(oof_scores) + b)
    return a, b, validation.youden_threshold(y, prob), prob


def code_version(tandrel):
    """The program's version, and the source tree's git description when there is one."""
    out = []
    try:
        v = subprocess.run([tandrel, "--version"], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, timeout=30).stdout.decode().strip()
        if v:
            out.append(v)
    except (OSError, subprocess.SubprocessError):
        pass
    try:
        here = os.path.dirname(os.path.abspath(__file__))
        d = subprocess.run(["git", "-C", here, "describe", "--always", "--dirty"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=30)
        if d.returncode == 0 and d.stdout.strip():
            out.append("git " + d.stdout.decode().strip())
    except (OSError, subprocess.SubprocessError):
        pass
    return ", ".join(out) or "unknown"


def committed_code_version(tandrel):
    """code_version for a model that ships: the build must run from a committed tree, so that
    the file names the commit it came from (never a "-dirty" description that no one can check
    out again).  Exits with a message when the git checkout has uncommitted changes to tracked
    files; outside a git checkout the program's version alone is recorded, as code_version
    does."""
    version = code_version(tandrel)
    if version.endswith("-dirty"):
        raise SystemExit("the source tree has uncommitted changes (%s): commit them first, so "
                         "that the model's provenance names the commit it was built from"
                         % version)
    return version


def build_date():
    """Today (UTC) as YYYY-MM-DD, or the day of SOURCE_DATE_EPOCH when it is set, so that a
    rebuild can reproduce a model file byte for byte."""
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if epoch and epoch.isdigit():
        t = datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc)
    else:
        t = datetime.datetime.now(datetime.timezone.utc)
    return t.strftime("%Y-%m-%d")




def model_document(species_index, model, a, b, threshold, provenance, figures, notes=(),
                   validated=True, warning=""):
    """The complete model-file document (see docs/model_format.md)."""
    return {
        "format_version": 1,
        "species_index": species_index,
        "species": SPECIES[species_index],
        "validated": validated,
        "warning": warning,
        "model": model.export(),
        "calibration": {"kind": "platt", "a": a, "b": b},
        "threshold": threshold,
        "provenance": provenance,
        "validation": {"figures": figures, "notes": list(notes)},
    }


def check_export(doc, path_for_check, rows, reference_prob):
    """Scores `rows` (feature-file representation) with the predictor's own model code and
    the written file, and raises when any probability differs from the training code's by
    more than 1e-9: the file must mean what was validated."""
    m = pelvex_models.load_model(path_for_check, doc["species_index"])
    worst = 0.0
    for row, ref in zip(rows, reference_prob):
        v = pelvex_features.check_vector(features.file_vector(row))
        worst = max(worst, abs(m.probability(v) - float(ref)))
    if worst > 1e-9:
        raise RuntimeError("the exported model differs from the fitted one by %.3g" % worst)
    return worst


def kind_counts(kinds):
    return dict(sorted(collections.Counter(kinds.tolist()).items()))
