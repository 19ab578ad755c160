"""Reading and checking feature files and feature vectors for the pelvex predictor.

A feature file is 551 ASCII lines, each ending in CR LF: the header ",0", then "i,k" for
positions 0..533 (k: the PseKNC value in whole thousandths, an integer 0..1000), then
"i,v" for the Markov positions 534..549 (v: a transition frequency 0..1 in %.6g form, or
"nan" when the sequence lacks the row's first letter).  The predictor works on the vector
in exactly this representation: 534 integers and 16 floats (NaN allowed).

Standard library only: the embedded interpreter has nothing else.
"""

import math

from pelvex_domain import FEATURE_COUNT, PSEKNC_COUNT  # noqa: E402  (generated)
LINE_COUNT = FEATURE_COUNT + 1
_NAN_WORDS = ("nan", "-nan")


class FeatureFileError(ValueError):
    """A feature file or vector that is not in the feature-file format."""


def _markov_value(text):
    """A Markov value as the feature file writes it; NaN for "nan"."""
    if text.lower() in _NAN_WORDS:
        return math.nan
    # float() also takes "inf", "1_0" and spaces; %.6g never writes them.
    if not text or text.strip("0123456789.e+-"):
        raise ValueError(text)
    v = float(text)
    if not 0.0 <= v <= 1.0:
        raise ValueError(text)
    return v


def _thousandths(text):
    """A PseKNC value in whole thousandths: plain decimal digits, 0..1000."""
    if not text.isdigit() or not text.isascii() or (len(text) > 1 and text[0] == "0"):
        raise ValueError(text)
    k = int(text)
    if k > 1000:
        raise ValueError(text)
    return k


def parse_feature_text(data, name="feature file"):
    """The 550-value vector of a feature file's bytes (or str).

    Returns a list: 534 ints, then 16 floats (math.nan for a missing letter).  Raises
    FeatureFileError naming `name`, the line and the problem when the text is not exactly
    551 CR LF lines with the index column 0..549 and values of the right form.
    """
    if isinstance(data, (bytes, bytearray)):
        try:
            text = data.decode("ascii")
        except UnicodeDecodeError as e:
            raise FeatureFileError("%s: byte %d is not ASCII" % (name, e.start)) from None
    else:
        text = data
    if not text.endswith("\r\n"):
        raise FeatureFileError("%s: the last line does not end with CR LF" % name)
    lines = text[:-2].split("\r\n")
    if len(lines) != LINE_COUNT:
        raise FeatureFileError(
            "%s: %d lines, a feature file has %d" % (name, len(lines), LINE_COUNT))
    if lines[0] != ",0":
        raise FeatureFileError("%s: line 1 is %r, not ',0'" % (name, lines[0][:40]))
    values = []
    for p in range(FEATURE_COUNT):
        line = lines[p + 1]
        if "\r" in line or "\n" in line:
            raise FeatureFileError("%s: line %d has a stray line break" % (name, p + 2))
        index, sep, value = line.partition(",")
        if not sep or index != str(p):
            raise FeatureFileError(
                "%s: line %d should start with index %d, found %r" % (name, p + 2, p, line[:40]))
        try:
            values.append(_thousandths(value) if p < PSEKNC_COUNT else _markov_value(value))
        except ValueError:
            kind = "a whole number of thousandths 0..1000" if p < PSEKNC_COUNT else \
                "a Markov value 0..1 or nan"
            raise FeatureFileError(
                "%s: line %d: %r is not %s" % (name, p + 2, value[:40], kind)) from None
    return values


def read_feature_file(name):
    """The 550-value vector of the feature file `name` (see parse_feature_text).

    Raises OSError (FileNotFoundError, ...) when the file cannot be read and
    FeatureFileError when it is malformed.
    """
    with open(name, "rb") as f:
        data = f.read()
    return parse_feature_text(data, str(name))


def check_vector(vector, name="vector"):
    """`vector` as a list in feature-file representation, checked.

    Accepts 550 numbers: the first 534 whole thousandths 0..1000 (ints or integral floats),
    the last 16 Markov values 0..1 or NaN.  Markov values are rounded to six significant
    digits as the feature file writes them, so a vector of full doubles scores as its file
    does.  Raises FeatureFileError otherwise (for example for unscaled PseKNC values such as
    0.016, which would otherwise score as nonsense).
    """
    try:
        n = len(vector)
    except TypeError:
        raise FeatureFileError("%s: not a sequence of numbers" % name) from None
    if n != FEATURE_COUNT:
        raise FeatureFileError("%s: %d values, a feature vector has %d" % (name, n, FEATURE_COUNT))
    head = list(vector[:PSEKNC_COUNT])
    # The common case, plain ints 0..1000, is checked in bulk (genome scans score many).
    if all(type(x) is int for x in head) and min(head) >= 0 and max(head) <= 1000:
        out, first = head, PSEKNC_COUNT
    else:
        out, first = [], 0
    for p in range(first, FEATURE_COUNT):
        x = vector[p]
        if isinstance(x, bool) or not isinstance(x, (int, float)):
            try:
                x = float(x)  # numpy scalars and the like
            except (TypeError, ValueError):
                raise FeatureFileError("%s: value %d is not a number" % (name, p)) from None
        if p < PSEKNC_COUNT:
            if x != x or x < 0 or x > 1000 or int(x) != x:
                raise FeatureFileError(
                    "%s: value %d (%r) is not a whole number of thousandths 0..1000"
                    % (name, p, x))
            out.append(int(x))
        elif x != x:
            out.append(math.nan)
        else:
            if not 0.0 <= x <= 1.0:
                raise FeatureFileError(
                    "%s: value %d (%r) is not a Markov value 0..1" % (name, p, x))
            out.append(float("%.6g" % x))
    return out
