"""The model family of pelvex: regularised logistic regression on transformed feature values,
its calibration, and its export to the model-file section that package/pelvex_models.py
evaluates.

Features arrive in feature-file units (an (n, 550) array: whole thousandths, then Markov
values, NaN for a missing letter).  The transform g (log1p by default) is applied per block,
NaN Markov values take the training median first, then every column is standardised.
"""

import numpy as np
from sklearn.linear_model import LogisticRegression
from sklearn.preprocessing import StandardScaler

from pelvex_domain import FEATURE_COUNT, PSEKNC_COUNT

from . import settings

_G = {"identity": lambda x: x, "log1p": np.log1p}


class LogisticModel:
    """Logistic regression on g(x), standardised; balanced class weights (so a probability of
    0.5 means equal odds whatever the ratio of the training classes)."""

    def __init__(self, C=settings.C, transform=settings.TRANSFORM, max_iter=10000):
        self.C = C
        self.transform = transform
        self.max_iter = max_iter

    def _prepare(self, X):
        X = np.array(X, dtype=float)
        mk = X[:, PSEKNC_COUNT:]
        bad = np.isnan(mk)
        if bad.any():
            mk[bad] = np.take(self.fill_, np.nonzero(bad)[1])
        return _G[self.transform](X)

    def fit(self, X, y, sample_weight=None):
        X = np.asarray(X, dtype=float)
        fill = np.nanmedian(X[:, PSEKNC_COUNT:], axis=0)
        self.fill_ = np.where(np.isnan(fill), 0.25, fill)  # a column of NaN: uniform row
        Z = self._prepare(X)
        self.scaler_ = StandardScaler().fit(Z)
        self.lr_ = LogisticRegression(C=self.C, class_weight="balanced", max_iter=self.max_iter,
                                      tol=1e-8, solver="lbfgs")
        self.lr_.fit(self.scaler_.transform(Z), y, sample_weight=sample_weight)
        return self

    def decision_function(self, X):
        return self.lr_.decision_function(self.scaler_.transform(self._prepare(X)))

    def export(self):
        """The "model" section of a model file (floats rounded by the model-file writer)."""
        return {
            "kind": "logistic",
            "transform": {"pseknc": self.transform, "markov": self.transform},
            "markov_fill": [float(v) for v in self.fill_],
            "mean": [float(v) for v in self.scaler_.mean_],
            "scale": [float(v) for v in self.scaler_.scale_],
            "coef": [float(v) for v in self.lr_.coef_[0]],
            "intercept": float(self.lr_.intercept_[0]),
            "C": self.C,
        }


def platt(scores, y):
    """Calibration (a, b) with P(origin) = 1 / (1 + exp(-(a s + b))), fitted on out-of-fold
    scores with balanced class weights (equal prior for origin and background)."""
    lr = LogisticRegression(C=1e6, class_weight="balanced", max_iter=10000, tol=1e-10)
    lr.fit(np.asarray(scores, dtype=float).reshape(-1, 1), y)
    return float(lr.coef_[0][0]), float(lr.intercept_[0])


def sigmoid(t):
    """1 / (1 + exp(-t)) without overflow for large |t|."""
    t = np.asarray(t, dtype=float)
    e = np.exp(-np.abs(t))
    return np.where(t >= 0, 1.0 / (1.0 + e), e / (1.0 + e))
