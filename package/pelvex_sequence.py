"""Sequence models of the pelvex predictor: motif features of a DNA window and their model.

S. cerevisiae origins are ARS elements: an 11-base ARS consensus sequence (ACS, core
WTTTAYRTTTW on its T-rich strand) bound by ORC, followed 3' on that strand by the B
elements, an easily unwound A/T-rich stretch with poly(dA:dT) tracts.  The features describe
the best match of an ACS position weight matrix on either strand, near matches of the core,
and the flanks of the best match read on its strand ("B side" is always 3' of the T-rich
ACS strand).  The program computes the same features in C++ (src/models/
sequence_features.cpp) in the same order of operations, so both give the same doubles.

A model file of kind "sequence" (docs/model_format.md) holds the feature definition, the
standardisation, the logistic regression, its Platt calibration and the threshold (format
version 2; its "composition" is null: the model reads the DNA only); version 3 adds boosted
regression trees in place of the regression, the features of the window's surroundings (its
context) after its own, and the rule on windows near chromosome ends.

Standard library only.
"""

import pelvex_island
from pelvex_model_file import (ModelError, field, integer, number, numbers, platt, read_identity,
                               read_platt)

FEATURE_NAMES = (
    "pwm_best", "core_exact", "core_near",
    "b_at", "b_skew", "b_longest_tract", "b_tract_share", "b_longest_at_run",
    "c_at", "c_skew", "c_longest_tract", "c_longest_at_run",
    "window_at", "window_longest_tract", "window_tract_share", "window_longest_at_run",
)
_CODE = {"A": 0, "C": 1, "G": 2, "T": 3}
_IUPAC = {"A": 1, "C": 2, "G": 4, "T": 8, "W": 9, "S": 6, "R": 5, "Y": 10, "K": 12, "M": 3,
          "N": 15}


def definition(f):
    """The feature definition of a model file's "features" object: the ACS features, or the
    AT-island features when its "family" is "at_island"."""
    if not isinstance(f, dict):
        raise ModelError("features must be an object")
    family = f.get("family", "acs")
    if family == pelvex_island.FAMILY:
        return pelvex_island.IslandDefinition(f)
    if family != "acs":
        raise ModelError('features.family must be "acs" or "at_island"')
    return Definition(f)


class Definition:
    """The motif feature definition of a model file's "features" object."""

    island = False
    names = FEATURE_NAMES

    def __init__(self, f):
        if not isinstance(f, dict):
            raise ModelError("features must be an object")
        pwm = field(field(f, "acs_pwm", dict, "features"), "log_odds", list, "acs_pwm")
        if not pwm or len(pwm) > 64:
            raise ModelError("the ACS matrix must have 1 to 64 positions")
        self.pwm = [tuple(numbers(r, 4, "acs_pwm.log_odds[%d]" % i)) for i, r in enumerate(pwm)]
        if any(not -1e6 < v < 1e6 for r in self.pwm for v in r):
            raise ModelError("the ACS matrix holds a value that is not finite")
        self.core = field(f, "acs_core", str, "features")
        if not self.core or len(self.core) > 64 or any(c not in _IUPAC for c in self.core):
            raise ModelError("the ACS core must be 1 to 64 IUPAC letters")
        self.core_mismatches = integer(field(f, "core_mismatches", None, "features"),
                                       "features.core_mismatches", 0, len(self.core) - 1)
        self.b_side = integer(field(f, "b_side", None, "features"), "features.b_side", 0, 100000)
        self.c_side = integer(field(f, "c_side", None, "features"), "features.c_side", 0, 100000)
        self.tract_min = integer(field(f, "tract_min", None, "features"),
                                 "features.tract_min", 1, 1000)
        names = field(f, "names", list, "features")
        if tuple(names) != FEATURE_NAMES:
            raise ModelError("features.names must list the %d features this pelvex computes: %s"
                             % (len(FEATURE_NAMES), ", ".join(FEATURE_NAMES)))
        self._core_masks = [_IUPAC[c] for c in self.core]
        # The matrix in groups of three positions (the last may hold one or two): a group's
        # value for its bases is (l1 + l2) + l3, as the program tabulates it.
        # Tables are indexed by the bases packed two bits each, first base highest, as the
        # triplet indices of a window are (see sequence_features).
        self._groups = []
        for j0 in range(0, len(self.pwm), 3):
            rows = self.pwm[j0:j0 + 3]
            table = []
            for bases in _words(len(rows)):
                v = rows[0][bases[0]]
                for k in range(1, len(rows)):
                    v += rows[k][bases[k]]
                table.append(v)
            self._groups.append((j0, len(rows), table))


def _words(k):
    if k == 0:
        return [()]
    return [w + (b,) for w in _words(k - 1) for b in range(4)]


def _summary(codes, begin, end, reverse, tract_min):
    """(length, a, t, longest tract, tract bases, longest A/T run) of codes[begin:end],
    read reverse-complemented when `reverse` (only A and T swap)."""
    begin, end = max(begin, 0), min(end, len(codes))
    if end <= begin:
        return 0, 0, 0, 0, 0, 0
    a = t = longest = tract_bases = longest_at = 0
    run, run_code, at_run = 0, -1, 0
    for i in range(begin, end):
        c = codes[i]
        if c == 0:
            a += 1
        elif c == 3:
            t += 1
        if c == run_code:
            run += 1
        else:
            if run_code == 0 or run_code == 3:
                longest = max(longest, run)
                if run >= tract_min:
                    tract_bases += run
            run_code, run = c, 1
        at_run = at_run + 1 if c == 0 or c == 3 else 0
        longest_at = max(longest_at, at_run)
    if run_code == 0 or run_code == 3:
        longest = max(longest, run)
        if run >= tract_min:
            tract_bases += run
    if reverse:
        a, t = t, a
    return end - begin, a, t, longest, tract_bases, longest_at


def _share(part, whole):
    return part / whole if whole > 0 else 0.0


def _skew(t, a):
    return (t - a) / (t + a) if t + a > 0 else 0.0


def sequence_features(window, d):
    """The motif features of `window` (upper-case A/C/G/T) under definition `d`, in the order
    of `d.names`.  Raises ValueError for another letter or a window that is too short."""
    if d.island:
        return pelvex_island.island_features(window, d)
    n, width, core_width = len(window), len(d.pwm), len(d.core)
    if n < width or n < core_width:
        raise ValueError("window of %d bases is shorter than the ACS matrix or core" % n)
    try:
        codes = [_CODE[c] for c in window]
    except KeyError:
        raise ValueError("window holds a letter other than A, C, G, T") from None
    starts = n - width + 1
    # Packed bases at every position: forward x(p) x(p+1) x(p+2); reverse, the complements
    # read backwards from p+2 (positions past the end count as A and are never used).
    padded = codes + [0, 0]
    f3 = [16 * padded[p] + 4 * padded[p + 1] + padded[p + 2] for p in range(n)]
    r3 = [16 * (3 - padded[p + 2]) + 4 * (3 - padded[p + 1]) + (3 - padded[p])
          for p in range(n)]
    fwd_scores, rev_scores = [0.0] * starts, [0.0] * starts
    for j0, size, table in d._groups:
        # The same order as the program: groups outside, starts inside; every start's sum
        # still adds its groups first to last.
        shift = 2 * (3 - size)
        mask = (1 << (2 * size)) - 1
        r0 = width - 1 - j0 - (size - 1)
        for i in range(starts):
            fwd_scores[i] += table[f3[i + j0] >> shift]
            rev_scores[i] += table[r3[i + r0] & mask]
    score = fwd_scores + rev_scores
    best = 0
    for k in range(1, len(score)):
        if score[k] > score[best]:
            best = k
    best_reverse = best >= starts
    best_start = best % starts

    exact = near = 0
    masks, limit = d._core_masks, d.core_mismatches
    for i in range(n - core_width + 1):
        fwd = rev = 0
        for j in range(core_width):
            m = masks[j]
            if not m & (1 << codes[i + j]):
                fwd += 1
            if not m & (1 << (3 - codes[i + core_width - 1 - j])):
                rev += 1
        exact += (fwd == 0) + (rev == 0)
        near += (fwd <= limit) + (rev <= limit)

    if not best_reverse:
        b = _summary(codes, best_start + width, best_start + width + d.b_side, False, d.tract_min)
        c = _summary(codes, best_start - d.c_side, best_start, False, d.tract_min)
    else:
        b = _summary(codes, best_start - d.b_side, best_start, True, d.tract_min)
        c = _summary(codes, best_start + width, best_start + width + d.c_side, True, d.tract_min)
    w = _summary(codes, 0, n, False, d.tract_min)
    return [score[best], float(exact), float(near),
            _share(b[1] + b[2], b[0]), _skew(b[2], b[1]), float(b[3]), _share(b[4], b[0]),
            float(b[5]),
            _share(c[1] + c[2], c[0]), _skew(c[2], c[1]), float(c[3]), float(c[5]),
            _share(w[1] + w[2], w[0]), float(w[3]), _share(w[4], w[0]), float(w[5])]


def _acgt(c):
    return c == "A" or c == "C" or c == "G" or c == "T"


def context_of(record, start, width, flank):
    """The context of the window record[start:start + width]: widened by `flank` bases each
    side, cut at the record's ends and at the nearest letter other than A, C, G, T."""
    lo, hi = max(start - flank, 0), min(len(record), start + width + flank)
    for i in range(start, lo, -1):
        if not _acgt(record[i - 1]):
            lo = i
            break
    for i in range(start + width, hi):
        if not _acgt(record[i]):
            hi = i
            break
    return record[lo:hi]


def has_chromosome_ends(record, min_length):
    """True when the ends of `record` are chromosome ends: it is at least `min_length` bases
    long, or within 1000 bases of either end it holds a telomeric repeat tract (at least 20
    bases of only A and C, C at least half of them, or of only G and T, G at least half)."""
    if len(record) >= min_length:
        return True
    k = min(1000, len(record))

    def tract(part):
        ac = c = gt = g = 0
        for x in part:
            in_ac, in_gt = x in "AC", x in "GT"
            ac, c = (ac + 1, c + (x == "C")) if in_ac else (0, 0)
            gt, g = (gt + 1, g + (x == "G")) if in_gt else (0, 0)
            if (ac >= 20 and 2 * c >= ac) or (gt >= 20 and 2 * g >= gt):
                return True
        return False
    return tract(record[:k]) or tract(record[len(record) - k:])


class _Tree:
    """One regression tree: node i is a leaf worth value[i] when left[i] < 0, else inputs at
    most threshold[i] go to left[i], the others to right[i]."""

    def __init__(self, t, inputs, where):
        if not isinstance(t, dict):
            raise ModelError("%s must be an object" % where)
        value = field(t, "value", list, where)
        n = len(value)
        if not 1 <= n <= 1 << 20:
            raise ModelError("%s.value must be a list of 1 to 1048576 numbers" % where)
        self.value = numbers(value, n, where + ".value")
        self.threshold = numbers(field(t, "threshold", list, where), n, where + ".threshold")

        def ints(key, lo, hi):
            v = field(t, key, list, where)
            if len(v) != n:
                raise ModelError("%s.%s must be a list of %d whole numbers" % (where, key, n))
            return [integer(x, "%s.%s[%d]" % (where, key, i), lo, hi) for i, x in enumerate(v)]
        self.feature = ints("feature", 0, inputs - 1)
        self.left = ints("left", -1, n - 1)
        self.right = ints("right", -1, n - 1)
        for i in range(n):
            leaf = self.left[i] < 0 and self.right[i] < 0
            if not leaf and (self.left[i] <= i or self.right[i] <= i):
                raise ModelError("%s: node %d must be a leaf (left and right -1) or have both "
                                 "children after it" % (where, i))

    def leaf(self, x):
        node, left, right, feature, threshold = 0, self.left, self.right, self.feature, \
            self.threshold
        while left[node] >= 0:
            node = left[node] if x[feature[node]] <= threshold[node] else right[node]
        return self.value[node]


class SequenceModel:
    """A checked sequence model (format version 2 or 3, kind "sequence")."""

    kind = "sequence"

    def __init__(self, doc, path):
        self.path = path
        self.doc = doc
        read_identity(self, doc)
        self.provenance = field(doc, "provenance", dict, "model")
        if not isinstance(self.provenance.get("summary"), str):
            raise ModelError("provenance lacks its 'summary' line")
        self.validation = field(doc, "validation", dict, "model")
        window = field(doc, "window", dict, "model")
        self.window_length = integer(field(window, "length", None, "window"), "window.length",
                                     1, 1 << 20)
        self.window_step = integer(field(window, "step", None, "window"), "window.step",
                                   1, 1 << 20)
        self.definition = definition(field(doc, "features", dict, "model"))
        count = len(self.definition.names)
        version = doc.get("format_version")
        self.context_flank, self.end_rule = 0, None
        # The jobs this model is its species's default for (a file without the key: both).
        self.default_for = ("predict", "scan")
        if version >= 3:
            ctx = field(doc, "context", None, "model")
            if ctx is not None:
                self.context_flank = integer(field(ctx, "flank", None, "context"),
                                             "context.flank", 1, 1 << 20)
                count *= 2
            jobs = doc.get("default_for", ["predict", "scan"])
            if not isinstance(jobs, list) or any(j not in ("predict", "scan") for j in jobs):
                raise ModelError('default_for may list only "predict" and "scan"')
            self.default_for = tuple(jobs)
            rp = doc.get("rank_precision")
            if rp is not None:
                peaks = field(rp, "peak", list, "rank_precision")
                if not 1 <= len(peaks) <= 100000:
                    raise ModelError("rank_precision.peak must be a list of 1 to 100000 numbers")
                peaks = numbers(peaks, len(peaks), "rank_precision.peak")
                prec = numbers(field(rp, "precision", list, "rank_precision"), len(peaks),
                               "rank_precision.precision")
                if any(b > a for a, b in zip(peaks, peaks[1:])) or \
                        any(not 0.0 <= v <= 1.0 for v in prec):
                    raise ModelError("rank_precision must list peaks from the highest down, "
                                     "with precisions in 0..1")
            ends = field(doc, "chromosome_ends", None, "model")
            if ends is not None:
                self.end_rule = (
                    integer(field(ends, "distance", None, "chromosome_ends"),
                            "chromosome_ends.distance", 0, 1 << 30),
                    number(field(ends, "penalty", None, "chromosome_ends"),
                           "chromosome_ends.penalty"),
                    integer(field(ends, "min_length", None, "chromosome_ends"),
                            "chromosome_ends.min_length", 1, 1 << 30))
        # The format once let a sequence model add the window's feature-file values; no
        # model does, so the key stays and must be null.
        if field(doc, "composition", None, "model") is not None:
            raise ModelError("composition must be null: a sequence model reads the DNA only")
        cl = field(doc, "classifier", dict, "model")
        kind = field(cl, "kind", str, "classifier")
        self._trees = None
        if kind == "trees" and version >= 3:
            # Trees compare raw inputs; nothing to standardise.
            if field(doc, "transform", None, "model") is not None:
                raise ModelError("transform must be null for a tree ensemble")
            self._baseline = number(field(cl, "baseline", None, "classifier"),
                                    "classifier.baseline")
            trees = field(cl, "trees", list, "classifier")
            if not 1 <= len(trees) <= 100000:
                raise ModelError("classifier.trees must be a list of 1 to 100000 trees")
            self._trees = [_Tree(t, count, "classifier.trees[%d]" % i)
                           for i, t in enumerate(trees)]
        else:
            if kind != "logistic":
                raise ModelError('classifier.kind is not "logistic" or "trees"' if version >= 3
                                 else 'classifier.kind is not "logistic"')
            tr = field(doc, "transform", dict, "model")
            if field(tr, "kind", str, "transform") != "standardise":
                raise ModelError('transform.kind is not "standardise"')
            self._mean = numbers(field(tr, "mean", list, "transform"), count, "transform.mean")
            self._scale = numbers(field(tr, "scale", list, "transform"), count,
                                  "transform.scale")
            if any(s <= 0.0 for s in self._scale):
                raise ModelError("every transform.scale must be positive")
            self._coef = numbers(field(cl, "coef", list, "classifier"), count,
                                 "classifier.coef")
            self._intercept = number(field(cl, "intercept", None, "classifier"),
                                     "classifier.intercept")
        read_platt(self, doc)

    def inputs_in_record(self, record, start, width):
        """The classifier's inputs for the window at `start` of `record`: its features, then
        those of its context when the model reads one."""
        if start < 0 or width < 0 or start + width > len(record):
            raise ValueError("the window does not lie inside its record")
        x = sequence_features(record[start:start + width], self.definition)
        if self.context_flank:
            x += sequence_features(context_of(record, start, width, self.context_flank),
                                   self.definition)
        return x

    def score_in_record(self, record, start, width, chromosome_ends=False):
        """The uncalibrated score of the window at `start` of `record` (see
        `probability_in_record`)."""
        x = self.inputs_in_record(record, start, width)
        if self._trees is not None:
            # The baseline, then each tree's leaf added in order, as scikit-learn adds them.
            s = self._baseline
            for t in self._trees:
                s += t.leaf(x)
        else:
            mean, scale, coef = self._mean, self._scale, self._coef
            s = self._intercept
            for i in range(len(x)):
                s += coef[i] * ((x[i] - mean[i]) / scale[i])
        if chromosome_ends and self.end_rule is not None:
            centre = start + width // 2
            if min(centre, len(record) - centre) < self.end_rule[0]:
                s -= self.end_rule[1]
        return s

    def score(self, window):
        """The uncalibrated score of one window (see `probability`)."""
        return self.score_in_record(window, 0, len(window))

    def _calibrated(self, s):
        return platt(self.cal_a, self.cal_b, s)

    def probability(self, window):
        """Probability of an origin for one upper-case A/C/G/T window. The window is its own
        record: its own context, no chromosome end near."""
        return self._calibrated(self.score(window))

    def probability_in_record(self, record, start, width, chromosome_ends=False):
        """Probability of the window of `width` bases at `start` of `record`, its context
        read from the record and, with `chromosome_ends`, the end rule applied."""
        return self._calibrated(self.score_in_record(record, start, width, chromosome_ends))
