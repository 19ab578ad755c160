"""Model files of the pelvex predictor: loading, checking and scoring.

A model file is JSON (docs/model_format.md).  This module reads the feature-file models:
format_version 1, or 2 with "kind": "features", whose model is of kind "logistic": each feature value x (in feature-file units: whole thousandths for
positions 0..533, Markov values for 534..549) is transformed by g ("identity" or "log1p",
one function for the PseKNC block and one for the Markov block), standardised with the
stored mean and scale, and weighted; the sum plus the intercept is the score s, and the
probability of an origin is 1 / (1 + exp(-(a s + b))) with the calibration a, b.  A missing
Markov value (NaN) takes the stored fill value before anything else.

Version-2 files of kind "sequence" are read by pelvex_sequence.py; `load_model` hands
them over.  What every model kind shares (reading the file, field checks, identity, Platt
calibration) is in pelvex_model_file.py.  Standard library only.
"""

import math
import operator

import pelvex_sequence
from pelvex_domain import (FEATURE_COUNT, FEATURE_MODEL_FORMAT_VERSIONS, PSEKNC_COUNT,
                           SEQUENCE_MODEL_FORMAT_VERSION)
from pelvex_model_file import (ModelError, field, number, numbers, platt, read_document,
                               read_identity, read_platt)

__all__ = ["Model", "ModelError", "load_model"]

MARKOV_COUNT = FEATURE_COUNT - PSEKNC_COUNT

_TRANSFORMS = {"identity": lambda x: x, "log1p": math.log1p}


def _make_model(doc, path, kind):
    version = field(doc, "format_version", int, "model")
    file_kind = "features" if version == 1 else doc.get("kind")
    if version == 2 and file_kind not in ("features", "sequence"):
        raise ModelError('format_version 2 needs a kind, "features" or "sequence"')
    if version in FEATURE_MODEL_FORMAT_VERSIONS and file_kind != kind:
        raise ModelError("holds a %s model where a %s model belongs" % (file_kind, kind))
    if kind == "sequence":
        # Version 2 holds a logistic model of the window; 3 adds trees, the window's
        # context and the rule on chromosome ends.
        if not 2 <= version <= SEQUENCE_MODEL_FORMAT_VERSION:
            raise ModelError("format_version %r is not supported for sequence models "
                             "(this pelvex reads 2 to %d)"
                             % (version, SEQUENCE_MODEL_FORMAT_VERSION))
        return pelvex_sequence.SequenceModel(doc, path)
    return Model(doc, path)


class Model:
    """A checked feature-file model, ready to score vectors in feature-file representation."""

    kind = "features"

    def __init__(self, doc, path):
        self.path = path
        self.doc = doc
        version = field(doc, "format_version", int, "model")
        if version not in FEATURE_MODEL_FORMAT_VERSIONS:
            raise ModelError("format_version %r is not supported (this pelvex reads %s)"
                             % (version, " and ".join(map(str, FEATURE_MODEL_FORMAT_VERSIONS))))
        read_identity(self, doc)
        self.provenance = field(doc, "provenance", dict, "model")
        self.validation = field(doc, "validation", dict, "model")
        read_platt(self, doc)

        m = field(doc, "model", dict, "model")
        kind = field(m, "kind", str, "model.model")
        if kind != "logistic":
            raise ModelError("model kind %r is not supported" % kind)
        tr = field(m, "transform", dict, "model.model")
        g_pse = _TRANSFORMS.get(field(tr, "pseknc", str, "transform"))
        g_mk = _TRANSFORMS.get(field(tr, "markov", str, "transform"))
        if g_pse is None or g_mk is None:
            raise ModelError("unknown transform %r; known: %s"
                             % (tr, ", ".join(sorted(_TRANSFORMS))))
        mean = numbers(field(m, "mean", list, "model.model"), FEATURE_COUNT, "mean")
        scale = numbers(field(m, "scale", list, "model.model"), FEATURE_COUNT, "scale")
        coef = numbers(field(m, "coef", list, "model.model"), FEATURE_COUNT, "coef")
        intercept = number(field(m, "intercept", None, "model.model"), "intercept")
        self.fill = numbers(field(m, "markov_fill", list, "model.model"), MARKOV_COUNT,
                             "markov_fill")
        if any(s <= 0.0 for s in scale):
            raise ModelError("every scale must be positive")

        # Fold the standardisation into the weights: s = c + sum(w_i g(x_i)).
        w = [c / s for c, s in zip(coef, scale)]
        try:
            const = intercept - math.fsum(wi * mi for wi, mi in zip(w, mean))
        except (OverflowError, ValueError):  # partial sums past the float range, inf - inf
            const = math.nan
        if not math.isfinite(const) or not all(map(math.isfinite, w)):
            raise ModelError("coef / scale and their products with mean are too large for "
                             "floating point")
        self._const = const
        self._w_pse = w[:PSEKNC_COUNT]
        self._w_mk = w[PSEKNC_COUNT:]
        self._g_mk = g_mk
        # PseKNC values are whole thousandths 0..1000: tabulate g once.
        self._g_table = [g_pse(float(k)) for k in range(1001)]
        self._fill_g = [g_mk(v) for v in self.fill]

    def score(self, v):
        """Raw score of one checked vector (PSEKNC_COUNT ints 0..1000, then the Markov
        values: floats or NaN)."""
        s = math.fsum(map(operator.mul, self._w_pse,
                              map(self._g_table.__getitem__, v[:PSEKNC_COUNT])))
        g = self._g_mk
        for i in range(MARKOV_COUNT):
            x = v[PSEKNC_COUNT + i]
            s += self._w_mk[i] * (self._fill_g[i] if x != x else g(x))
        return self._const + s

    def probability(self, v):
        """Probability of an origin for one checked vector."""
        return platt(self.cal_a, self.cal_b, self.score(v))


def load_model(path, species_index, kind="features"):
    """The model of kind `kind` ("features" or "sequence") in the file `path`, checked to be
    species `species_index`'s.

    Raises ModelError for a missing, unreadable, oversized, too deeply nested or invalid
    file (never blocks on a FIFO or device: only regular files are opened).
    """
    doc = read_document(path)
    try:
        model = _make_model(doc, path, kind)
    except ModelError as e:
        raise ModelError("%s: %s" % (path, e)) from None
    except RecursionError:
        raise ModelError("%s is nested too deeply to be a model file" % path) from None
    if model.species_index != species_index:
        raise ModelError("%s holds the model of species %d, not %d"
                         % (path, model.species_index, species_index))
    return model
