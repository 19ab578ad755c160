"""What every pelvex model file shares, whatever its kind (docs/model_format.md): reading the
file within the size limit, the error it raises, the checks of its fields, the identity keys
(species, validation, threshold) and the Platt calibration of its score.

pelvex_models (feature-file models) and pelvex_sequence / pelvex_island (sequence models)
build on this module and it imports none of them.  Standard library only.
"""

import json
import math
import os
import stat

from pelvex_domain import MODEL_FILE_MAX_BYTES  # generated from the one definition


class ModelError(Exception):
    """A model file that is missing, unreadable or not a valid pelvex model."""


def number(value, what):
    """`value` as a float; ModelError unless it is a finite int or float (not a bool)."""
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not math.isfinite(value):
        raise ModelError("%s is not a finite number" % what)
    return float(value)


def numbers(value, count, what):
    """`value` as a list of `count` floats (see `number`)."""
    if not isinstance(value, list) or len(value) != count:
        raise ModelError("%s must be a list of %d numbers" % (what, count))
    return [number(v, "%s[%d]" % (what, i)) for i, v in enumerate(value)]


def integer(value, what, lo, hi):
    """`value` when it is a whole number (an int, not a bool) in lo..hi."""
    if isinstance(value, bool) or not isinstance(value, int) or not lo <= value <= hi:
        raise ModelError("%s must be a whole number in %d..%d" % (what, lo, hi))
    return value


def field(obj, key, kind, where):
    """obj[key], which must exist and, unless `kind` is None, be of type `kind` (a bool never
    passes for an int)."""
    if not isinstance(obj, dict) or key not in obj:
        raise ModelError("%s lacks '%s'" % (where, key))
    value = obj[key]
    if kind is not None and (not isinstance(value, kind) or
                             (kind is not bool and isinstance(value, bool))):
        raise ModelError("%s.%s has the wrong type" % (where, key))
    return value


def read_identity(model, doc):
    """The keys every model kind has: its species, whether it was validated there (a warning
    exactly when not), and its threshold in (0, 1); set on `model`."""
    model.species_index = field(doc, "species_index", int, "model")
    model.species = field(doc, "species", str, "model")
    model.validated = field(doc, "validated", bool, "model")
    model.warning = field(doc, "warning", str, "model")
    if model.validated == bool(model.warning):
        raise ModelError("a model carries a warning exactly when it is not validated")
    model.threshold = number(field(doc, "threshold", None, "model"), "threshold")
    if not 0.0 < model.threshold < 1.0:
        raise ModelError("threshold %r lies outside (0, 1)" % model.threshold)


def read_platt(model, doc):
    """The "calibration" object, which must be of kind "platt": sets model.cal_a, model.cal_b."""
    cal = field(doc, "calibration", dict, "model")
    if field(cal, "kind", str, "calibration") != "platt":
        raise ModelError('calibration kind %r is not supported (only "platt")' % cal["kind"])
    model.cal_a = number(field(cal, "a", None, "calibration"), "calibration.a")
    model.cal_b = number(field(cal, "b", None, "calibration"), "calibration.b")


def platt(a, b, score):
    """The calibrated probability 1 / (1 + exp(-(a score + b))), without overflow for any
    finite score."""
    t = a * score + b
    if t >= 0:
        return 1.0 / (1.0 + math.exp(-t))
    e = math.exp(t)
    return e / (1.0 + e)


def read_document(path):
    """The JSON document of the model file `path`.

    Raises ModelError for a missing, unreadable, oversized or too deeply nested file, or one
    that is not JSON (never blocks on a FIFO or device: only regular files are opened).
    """
    try:
        st = os.stat(path)
        if not stat.S_ISREG(st.st_mode):
            raise ModelError("%s is not a regular file" % path)
        if st.st_size > MODEL_FILE_MAX_BYTES:
            raise ModelError("%s is too large for a model file (%d bytes)" % (path, st.st_size))
        with open(path, "rb") as f:
            data = f.read(MODEL_FILE_MAX_BYTES + 1)
    except OSError as e:
        raise ModelError("cannot read %s: %s" % (path, e.strerror or e)) from None
    try:
        return json.loads(data.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as e:
        raise ModelError("%s is not valid JSON: %s" % (path, e)) from None
    except RecursionError:
        # json recurses once per nesting level; a hostile file must not escape as another
        # kind of error and take the other species down with it.
        raise ModelError("%s is nested too deeply to be a model file" % path) from None
