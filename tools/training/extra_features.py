"""Candidate features of a scan window beyond the 16 motif features, for the ablation of the
S. cerevisiae scan model (tools/models/build_scer_scan_model.py): each group is measured alone
and all together on the same nested leave-one-chromosome-out folds as the shipped model.

None of them learns anything: each is a count or a share of the window's letters (or of its
chromosome around it), so computing them for every window of the genome at once lets no
held-out chromosome teach a model anything.

Groups:
  abf1        the ABF1 binding site (B3 element of many ARS): RTCRYNNNNNACG on either strand
  at_profile  the A/T share of the window's most and least A/T-rich 100-bp sub-window, and of
              its least A/T-rich 50-bp one (the DNA unwinding element is an A/T-rich stretch)
  flank_at    the A/T share of the window widened by 1 kb each side, and the lower and higher
              of its two 1-kb flanks (origins lie in A/T-rich intergenic DNA)
"""

import re

import numpy as np

WIDTH = 300
FLANK = 1000
# Lookahead: overlapping sites all count. The reverse pattern is the complement's.
ABF1_SITE = re.compile(r"(?=([AG]TC[AG][CT].....ACG|CGT.....[AG][CT]GA[CT]))")
ABF1_LENGTH = 13

GROUPS = {
    "abf1": ("abf1_sites",),
    "at_profile": ("at100_max", "at100_min", "at50_min"),
    "flank_at": ("flank_at", "flank_side_min", "flank_side_max"),
}
NAMES = tuple(n for g in GROUPS.values() for n in g)
TITLES = {
    "abf1": "ABF1 site (B3)",
    "at_profile": "sub-window A/T maxima and minima",
    "flank_at": "1-kb flank A/T share",
}


def columns(groups):
    """The columns of `NAMES` that the groups hold, in NAMES order."""
    wanted = {n for g in groups for n in GROUPS[g]}
    return [i for i, n in enumerate(NAMES) if n in wanted]


def _window_sums(prefix, starts, width):
    """Sums over [s, s + width) of the array whose prefix sums are `prefix`."""
    return prefix[starts + width] - prefix[starts]


def chromosome_features(seq, starts, width=WIDTH, flank=FLANK):
    """The features (rows in the order of `starts`, columns NAMES) of the windows of `width`
    bases at `starts` of one chromosome's upper-case sequence."""
    starts = np.asarray(starts, dtype=np.int64)
    n = len(seq)
    if len(starts) and (starts.min() < 0 or starts.max() + width > n):
        raise ValueError("a window does not lie inside its chromosome")
    letters = np.frombuffer(seq.encode("ascii"), dtype=np.uint8)
    weak = ((letters == ord("A")) | (letters == ord("T"))).astype(np.int64)
    at = np.concatenate([[0], np.cumsum(weak)])
    site = np.zeros(n + 1, dtype=np.int64)
    for m in ABF1_SITE.finditer(seq):
        site[m.start() + 1] += 1
    site = np.cumsum(site)  # site[k]: sites starting before k
    out = np.zeros((len(starts), len(NAMES)))
    ends = starts + width
    # Sites lying wholly inside the window: starts in [s, s + width - 13].
    last = np.maximum(ends - ABF1_LENGTH + 1, starts)
    out[:, 0] = site[last] - site[starts]
    for k, s in enumerate(starts):
        w100 = _window_sums(at, np.arange(s, s + width - 100 + 1), 100)
        w50 = _window_sums(at, np.arange(s, s + width - 50 + 1), 50)
        out[k, 1] = w100.max() / 100
        out[k, 2] = w100.min() / 100
        out[k, 3] = w50.min() / 50
    lo = np.maximum(starts - flank, 0)
    hi = np.minimum(ends + flank, n)
    out[:, 4] = (at[hi] - at[lo]) / (hi - lo)
    # A flank cut to nothing by the chromosome's end takes the window's own share.
    own = (at[ends] - at[starts]) / width
    left = np.where(starts > lo, (at[starts] - at[lo]) / np.maximum(starts - lo, 1), own)
    right = np.where(hi > ends, (at[hi] - at[ends]) / np.maximum(hi - ends, 1), own)
    out[:, 5] = np.minimum(left, right)
    out[:, 6] = np.maximum(left, right)
    return out


def genome_features(genome, chroms, starts, width=WIDTH):
    """The features of windows given by parallel arrays of chromosome names and starts."""
    chroms = np.asarray(chroms)
    starts = np.asarray(starts)
    out = np.zeros((len(starts), len(NAMES)))
    for c in np.unique(chroms):
        idx = np.flatnonzero(chroms == c)
        out[idx] = chromosome_features(genome[c], starts[idx], width)
    return out
