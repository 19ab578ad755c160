"""pelvex: replication-origin predictor for four yeasts, called by Tandrel.

Species index: 0 Schizosaccharomyces pombe, 1 Kluyveromyces lactis, 2 Saccharomyces
cerevisiae, 3 Pichia pastoris.  `p0`..`p3` take the name of one feature file and return 1
(the sequence holds an origin) or 0.  The batch entry points `score_files` and
`score_vectors` return probabilities; a sequence is called an origin exactly when its
probability is at least `threshold(species)`.

A species may also have a sequence model (models/<stem>_sequence.json), which reads the
DNA of a window itself (the ARS consensus motif and its flanks): `has_sequence_model`,
`score_sequences` and `sequence_threshold`.  `p0`..`p3` always use the feature-file model.

The model files live in models/ beside this module; each is read once, when its species
is first asked for (a command about one species does not wait for the others' files).  A
missing or broken model file does not stop the import: the other species keep working, and
every call for the broken species raises PelvexError naming the file and the problem
(`model_error(species)` gives that text without raising).  A malformed feature file raises
FeatureFileError (a ValueError); a missing one raises the usual OSError.

Standard library only: the embedded interpreter has nothing else on its path.
"""

import functools
import os
import stat

from pelvex_domain import MODEL_FILES, SEQUENCE_MODEL_FILES, SPECIES
from pelvex_features import FeatureFileError, check_vector, read_feature_file
from pelvex_models import ModelError, load_model

__all__ = ["p0", "p1", "p2", "p3", "score_files", "score_vectors", "threshold", "warning",
           "describe", "model_error", "has_sequence_model", "score_sequences",
           "sequence_threshold", "sequence_warning", "sequence_model_error", "SPECIES",
           "FeatureFileError", "PelvexError"]

MODEL_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "models")


class PelvexError(Exception):
    """The predictor of a species cannot be used (its model file is missing or broken)."""


def _load_one(file_name, index, kind):
    """(model, "") or (None, why it cannot be used); never raises, so that one broken file
    leaves the other species working."""
    label = "model" if kind == "features" else "sequence model"
    try:
        return load_model(os.path.join(MODEL_DIR, file_name), index, kind), ""
    except (ModelError, RecursionError, MemoryError, ArithmeticError) as e:
        why = str(e) if isinstance(e, ModelError) else "%s: %s" % (file_name, type(e).__name__)
        return None, "the %s %s cannot be used: %s" % (SPECIES[index], label, why)


# Each model file is read when its species is first asked for, and once: a command about
# one species does not wait for the others' files to be parsed.
@functools.lru_cache(maxsize=None)
def _feature(index):
    """The feature-file model: (model, "") or (None, why it cannot be used)."""
    return _load_one(MODEL_FILES[index], index, "features")


@functools.lru_cache(maxsize=None)
def _sequence(index):
    """A sequence model: an absent file gives (None, ""), a broken one (None, why)."""
    file_name = SEQUENCE_MODEL_FILES[index]
    if not os.path.lexists(os.path.join(MODEL_DIR, file_name)):
        return None, ""
    return _load_one(file_name, index, "sequence")


def _check_index(species):
    if isinstance(species, bool) or not isinstance(species, int) or not 0 <= species < 4:
        raise ValueError("species must be an index 0..3, not %r" % (species,))


def _model(species):
    _check_index(species)
    m = _feature(species)[0]
    if m is None:
        raise PelvexError(_feature(species)[1])
    return m


def _read(name):
    # Only regular files: a FIFO or device under a feature file's name must not block.
    st = os.stat(name)
    if not stat.S_ISREG(st.st_mode):
        raise FeatureFileError("%s is not a regular file" % name)
    return read_feature_file(name)


def score_files(species, names):
    """Probabilities of an origin for the feature files `names`, in order (list of float)."""
    m = _model(species)
    return [m.probability(_read(n)) for n in names]


def score_vectors(species, vectors):
    """Probabilities of an origin for vectors in feature-file representation: 534 whole
    thousandths (0..1000) then 16 Markov values (0..1, NaN for a missing letter).  Markov
    values are taken at the six significant digits of the feature file."""
    m = _model(species)
    return [m.probability(check_vector(v, "vector %d" % i)) for i, v in enumerate(vectors)]


def has_sequence_model(species):
    """True when the species has a sequence model file (scoring raises PelvexError if that
    file is broken, rather than falling back silently)."""
    _check_index(species)
    return _sequence(species)[0] is not None or bool(_sequence(species)[1])


def _sequence_model(species):
    _check_index(species)
    m = _sequence(species)[0]
    if m is None:
        raise PelvexError(_sequence(species)[1] or
                          "%s has no sequence model" % SPECIES[species])
    return m


def score_sequences(species, sequences, vectors=None):
    """Probabilities of an origin for the DNA windows `sequences` (A, C, G, T; lower case
    reads as upper case), in order.  A sequence model reads the DNA only: `vectors` (the
    windows' feature-file values, which the program may pass along) are not used."""
    m = _sequence_model(species)
    out = []
    for i, seq in enumerate(sequences):
        try:
            out.append(m.probability(seq.upper()))
        except ValueError as e:
            raise ValueError("sequence %d: %s" % (i, e)) from None
    return out


def sequence_threshold(species):
    """The probability from which `species`'s sequence model calls an origin."""
    return _sequence_model(species).threshold


def sequence_warning(species):
    """"" when the sequence model was validated on the species, else a one-line warning."""
    return _sequence_model(species).warning


def sequence_model_error(species):
    """"" when the species has no sequence model or it loaded, else why it did not."""
    _check_index(species)
    return _sequence(species)[1]


def threshold(species):
    """The probability from which `species`'s predictor calls an origin."""
    return _model(species).threshold


def warning(species):
    """"" when the species's model was validated on that species, else a one-line warning."""
    return _model(species).warning


def model_error(species):
    """"" when the species's model loaded, else why it did not (never raises for 0..3)."""
    _check_index(species)
    return _feature(species)[1]


def _figures(v):
    parts = ["AUC %.3f" % v["auc"]] if "auc" in v else []
    for key, label in (("accuracy", "accuracy"), ("sensitivity", "sensitivity"),
                       ("specificity", "specificity"), ("mcc", "MCC")):
        if key in v:
            parts.append("%s %.3f" % (label, v[key]))
    return ", ".join(parts)


def _describe_model(m, file_name, lines):
    p, val = m.provenance, m.validation
    lines.append("  model file: models/%s, format %d, threshold %.3f"
                 % (file_name, m.doc["format_version"], m.threshold))
    trained = p.get("training_data_summary")
    if trained:
        lines.append("  trained on: %s" % trained)
    made = [x for x in (p.get("date"), p.get("code_version")) if x]
    if made:
        lines.append("  built: %s" % ", ".join(made))
    for entry in val.get("figures", []):
        lines.append("  %s: %s" % (entry.get("name", "validation"), _figures(entry)))
    for entry in val.get("genome_scan", []):
        lines.append("  %s" % _scan_figures(entry))
    if m.warning:
        lines.append("  " + m.warning)


def _scan_figures(v):
    return ("%s: %.1f %% of the genome called, precision %.3f of called windows and %.3f of "
            "called regions" % (v.get("name", "genome scan"), 100.0 * v.get("share_called", 0),
                                v.get("window_precision", 0), v.get("region_precision", 0)))


def describe(species):
    """A few lines on the species's models, both kinds: what each is, where it came from,
    how it validated.  `p0`..`p3` answer with the feature-file model."""
    m = _model(species)
    s = _sequence(species)[0]
    predict = "" if s is not None and "predict" in s.default_for else ", predict"
    lines = ["%s (p%d): feature-file model (answers p%d, the window%s): %s"
             % (SPECIES[species], species, species, predict,
                m.provenance.get("summary", "model"))]
    _describe_model(m, MODEL_FILES[species], lines)
    s = _sequence(species)[0]
    if s is not None:
        jobs = " and ".join(w for j, w in (("scan", "genome scans"), ("predict", "predict"))
                            if j in s.default_for) or "only when asked for"
        lines.append("%s: sequence model (answers %s): %s"
                     % (SPECIES[species], jobs, s.provenance.get("summary", "model")))
        _describe_model(s, SEQUENCE_MODEL_FILES[species], lines)
    elif _sequence(species)[1]:
        lines.append("%s: sequence model unusable: %s" % (SPECIES[species], _sequence(species)[1]))
    else:
        lines.append("%s: no sequence model" % SPECIES[species])
    return "\n".join(lines)


def _predict(species, name):
    m = _model(species)
    return 1 if m.probability(_read(name)) >= m.threshold else 0


def p0(name):
    """1 when the feature file `name` shows a S. pombe origin, else 0."""
    return _predict(0, name)


def p1(name):
    """1 when the feature file `name` shows a K. lactis origin, else 0."""
    return _predict(1, name)


def p2(name):
    """1 when the feature file `name` shows a S. cerevisiae origin, else 0."""
    return _predict(2, name)


def p3(name):
    """1 when the feature file `name` shows a P. pastoris origin, else 0."""
    return _predict(3, name)


def _main(argv):
    """`python3 pelvex.py describe`: every species's description (what `tandrel models`
    prints); exit status 3 when a model could not be loaded."""
    if argv[1:] != ["describe"]:
        print("usage: pelvex.py describe")
        return 2
    status = 0
    for i in range(4):
        if _feature(i)[0] is None:
            print("%s (p%d): unusable: %s" % (SPECIES[i], i, _feature(i)[1]))
            status = 3
        else:
            print(describe(i))
            if _sequence(i)[1]:
                status = 3
    return status


if __name__ == "__main__":
    import sys
    sys.exit(_main(sys.argv))
