"""Model files of the pelvex predictor: loading, checking and scoring.

A model file is JSON (docs/model_format.md).  This module reads the feature-file models:
format_version 1, or 2 with "kind": "features", whose model is of kind "logistic": each feature value x (in feature-file units: whole thousandths for
positions 0..533, Markov values for 534..549) is transformed by g ("identity" or "log1p",
one function for the PseKNC block and one for the Markov block), standardised with the
stored mean and scale, and weighted; the sum plus the intercept is the score s, and the
probability of an origin is 1 / (1 + exp(-(a s + b))) with the calibration a, b.  A missing
Markov value (NaN) takes the stored fill value before anything else.

Version-2 files of kind "sequence" are read by pelvex_sequence.py; `load_model` hands
them over.  Standard library only.
"""

import json
import math
import operator
import os
import stat

FORMAT_VERSION = 1
FORMAT_VERSIONS = (1, 2)  # 2 adds the model kinds "features" and "sequence"
from pelvex_domain import FEATURE_COUNT, PSEKNC_COUNT  # noqa: E402  (generated)
MARKOV_COUNT = FEATURE_COUNT - PSEKNC_COUNT
MAX_MODEL_BYTES = 8 << 20  # a model file is some tens of kB; refuse anything absurd

_TRANSFORMS = {"identity": lambda x: x, "log1p": math.log1p}


class ModelError(Exception):
    """A model file that is missing, unreadable or not a valid pelvex model."""


def _number(value, what):
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not math.isfinite(value):
        raise ModelError("%s is not a finite number" % what)
    return float(value)


def _numbers(value, count, what):
    if not isinstance(value, list) or len(value) != count:
        raise ModelError("%s must be a list of %d numbers" % (what, count))
    return [_number(v, "%s[%d]" % (what, i)) for i, v in enumerate(value)]


def _make_model(doc, path, kind):
    version = _field(doc, "format_version", int, "model")
    file_kind = "features" if version == 1 else doc.get("kind")
    if version == 2 and file_kind not in ("features", "sequence"):
        raise ModelError('format_version 2 needs a kind, "features" or "sequence"')
    if version in FORMAT_VERSIONS and file_kind != kind:
        raise ModelError("holds a %s model where a %s model belongs" % (file_kind, kind))
    if kind == "sequence":
        from pelvex_sequence import SEQUENCE_FORMAT_VERSION, SequenceModel
        if version != SEQUENCE_FORMAT_VERSION:
            raise ModelError("format_version %r is not supported for sequence models "
                             "(this pelvex reads %d)" % (version, SEQUENCE_FORMAT_VERSION))
        return SequenceModel(doc, path)
    return Model(doc, path)


def _field(obj, key, kind, where):
    if not isinstance(obj, dict) or key not in obj:
        raise ModelError("%s lacks '%s'" % (where, key))
    value = obj[key]
    if kind is not None and (not isinstance(value, kind) or
                             (kind is not bool and isinstance(value, bool))):
        raise ModelError("%s.%s has the wrong type" % (where, key))
    return value


def _read_identity(model, doc):
    """The keys every model kind has: its species, whether it was validated there (a warning
    exactly when not), and its threshold in (0, 1)."""
    model.species_index = _field(doc, "species_index", int, "model")
    model.species = _field(doc, "species", str, "model")
    model.validated = _field(doc, "validated", bool, "model")
    model.warning = _field(doc, "warning", str, "model")
    if model.validated == bool(model.warning):
        raise ModelError("a model carries a warning exactly when it is not validated")
    model.threshold = _number(_field(doc, "threshold", None, "model"), "threshold")
    if not 0.0 < model.threshold < 1.0:
        raise ModelError("threshold %r lies outside (0, 1)" % model.threshold)


class Model:
    """A checked feature-file model, ready to score vectors in feature-file representation."""

    kind = "features"

    def __init__(self, doc, path):
        self.path = path
        self.doc = doc
        version = _field(doc, "format_version", int, "model")
        if version not in FORMAT_VERSIONS:
            raise ModelError("format_version %r is not supported (this pelvex reads %s)"
                             % (version, " and ".join(map(str, FORMAT_VERSIONS))))
        _read_identity(self, doc)
        self.provenance = _field(doc, "provenance", dict, "model")
        self.validation = _field(doc, "validation", dict, "model")
        cal = _field(doc, "calibration", dict, "model")
        if _field(cal, "kind", str, "calibration") != "platt":
            raise ModelError("calibration kind %r is not supported" % cal["kind"])
        self.cal_a = _number(_field(cal, "a", None, "calibration"), "calibration.a")
        self.cal_b = _number(_field(cal, "b", None, "calibration"), "calibration.b")

        m = _field(doc, "model", dict, "model")
        kind = _field(m, "kind", str, "model.model")
        if kind != "logistic":
            raise ModelError("model kind %r is not supported" % kind)
        tr = _field(m, "transform", dict, "model.model")
        g_pse = _TRANSFORMS.get(_field(tr, "pseknc", str, "transform"))
        g_mk = _TRANSFORMS.get(_field(tr, "markov", str, "transform"))
        if g_pse is None or g_mk is None:
            raise ModelError("unknown transform %r; known: %s"
                             % (tr, ", ".join(sorted(_TRANSFORMS))))
        mean = _numbers(_field(m, "mean", list, "model.model"), FEATURE_COUNT, "mean")
        scale = _numbers(_field(m, "scale", list, "model.model"), FEATURE_COUNT, "scale")
        coef = _numbers(_field(m, "coef", list, "model.model"), FEATURE_COUNT, "coef")
        intercept = _number(_field(m, "intercept", None, "model.model"), "intercept")
        self.fill = _numbers(_field(m, "markov_fill", list, "model.model"), MARKOV_COUNT,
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
        """Raw score of one checked vector (534 ints 0..1000, then 16 floats or NaN)."""
        s = math.fsum(map(operator.mul, self._w_pse,
                              map(self._g_table.__getitem__, v[:PSEKNC_COUNT])))
        g = self._g_mk
        for i in range(MARKOV_COUNT):
            x = v[PSEKNC_COUNT + i]
            s += self._w_mk[i] * (self._fill_g[i] if x != x else g(x))
        return self._const + s

    def probability(self, v):
        """Probability of an origin for one checked vector."""
        t = self.cal_a * self.score(v) + self.cal_b
        if t >= 0:
            return 1.0 / (1.0 + math.exp(-t))
        e = math.exp(t)  # no overflow for very negative t
        return e / (1.0 + e)


def load_model(path, species_index, kind="features"):
    """The model of kind `kind` ("features" or "sequence") in the file `path`, checked to be
    species `species_index`'s.

    Raises ModelError for a missing, unreadable, oversized, too deeply nested or invalid
    file (never blocks on a FIFO or device: only regular files are opened).
    """
    try:
        st = os.stat(path)
        if not stat.S_ISREG(st.st_mode):
            raise ModelError("%s is not a regular file" % path)
        if st.st_size > MAX_MODEL_BYTES:
            raise ModelError("%s is too large for a model file (%d bytes)" % (path, st.st_size))
        with open(path, "rb") as f:
            data = f.read(MAX_MODEL_BYTES + 1)
    except OSError as e:
        raise ModelError("cannot read %s: %s" % (path, e.strerror or e)) from None
    try:
        doc = json.loads(data.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as e:
        raise ModelError("%s is not valid JSON: %s" % (path, e)) from None
    except RecursionError:
        # json recurses once per nesting level; a hostile file must not escape as another
        # kind of error and take the other species down with it.
        raise ModelError("%s is nested too deeply to be a model file" % path) from None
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
