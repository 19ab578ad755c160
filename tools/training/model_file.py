"""Writing model files with reproducible bytes: sorted keys, every float rounded to 12
significant digits (tree thresholds and leaves kept exact) and printed in Python's shortest
round-trip form, ASCII only, one final newline.  Files appear under their final name only once complete."""

import json
import math
import os

SIGNIFICANT_DIGITS = 12


class Exact(float):
    """A float the model file keeps at full precision (tree thresholds and leaves: a rounded
    threshold could send a window down another branch than scikit-learn sends it)."""


class ExactList(list):
    """A list of floats the model file keeps at full precision."""


def _round(obj):
    if isinstance(obj, Exact):
        return float(obj)
    if isinstance(obj, ExactList):
        return [float(v) for v in obj]
    if isinstance(obj, float):
        if not math.isfinite(obj):
            raise ValueError("a model file holds only finite numbers")
        r = float("%.*g" % (SIGNIFICANT_DIGITS, obj))
        return 0.0 if r == 0 else r  # no "-0.0"
    if isinstance(obj, dict):
        return {str(k): _round(v) for k, v in obj.items()}
    if isinstance(obj, (list, tuple)):
        return [_round(v) for v in obj]
    if hasattr(obj, "item"):  # numpy scalars
        return _round(obj.item())
    return obj


def model_text(doc):
    """The exact text of a model file for the document `doc`."""
    return json.dumps(_round(doc), sort_keys=True, indent=1, ensure_ascii=True,
                      allow_nan=False) + "\n"


def write_text_atomically(path, text):
    tmp = "%s.tmp.%d" % (path, os.getpid())
    try:
        with open(tmp, "w", encoding="ascii", newline="\n") as f:
            f.write(text)
        os.replace(tmp, path)
    finally:
        if os.path.exists(tmp):
            os.remove(tmp)


def write_model(path, doc):
    write_text_atomically(path, model_text(doc))
