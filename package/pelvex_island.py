"""AT-island features of a DNA window: the sequence model of origins without a motif.

S. pombe origins have no consensus sequence: ORC binds through the AT-hooks of Orc4 to
stretches of A/T, and origins lie in AT-rich islands of about 0.5 to 1 kb holding long runs
of A/T and asymmetric stretches with A on one strand.  The features are the window's AT
content, its AT profile over sub-windows, A/T asymmetry and the runs of A, of T and of A/T
letters.  Each is an integer count or one division of two integers, so the program's C++
(src/models/island_features.cpp) gives the same doubles.  Every feature is the same for a
window and its reverse complement.

Standard library only.
"""

from pelvex_model_file import ModelError, field, integer

FAMILY = "at_island"
FEATURE_NAMES = (
    "window_at", "short_max_at", "short_min_at", "long_max_at", "long_min_at",
    "short_max_asymmetry", "window_asymmetry", "longest_tract", "tract_share",
    "longest_at_run", "at_run_share", "at_runs_per_kb",
)


def _integer(f, key, lo, hi):
    return integer(field(f, key, None, "features"), "features." + key, lo, hi)


class IslandDefinition:
    """The parameters of the AT-island features (a "features" object of family at_island)."""

    island = True
    names = FEATURE_NAMES

    def __init__(self, f):
        self.profile_short = _integer(f, "profile_short", 1, 100000)
        self.profile_long = _integer(f, "profile_long", 1, 100000)
        self.tract_min = _integer(f, "tract_min", 1, 1000)
        self.at_run_min = _integer(f, "at_run_min", 1, 1000)
        names = field(f, "names", list, "features")
        if tuple(names) != FEATURE_NAMES:
            raise ModelError("features.names must list the %d features this pelvex computes: %s"
                             % (len(FEATURE_NAMES), ", ".join(FEATURE_NAMES)))


def _ratio(part, whole):
    return part / whole if whole > 0 else 0.0


def _profile(at, a_minus_t, width):
    """(width used, max A/T count, min A/T count, max |A - T|) over every sub-window."""
    n = len(at) - 1
    width = min(width, n)
    hi, lo, asym = 0, width, 0
    for s in range(n - width + 1):
        w = at[s + width] - at[s]
        d = abs(a_minus_t[s + width] - a_minus_t[s])
        hi = max(hi, w)
        lo = min(lo, w)
        asym = max(asym, d)
    return width, hi, lo, asym


def island_features(window, d):
    """The AT-island features of `window` (upper-case A/C/G/T) under definition `d`, in the
    order of FEATURE_NAMES.  Raises ValueError for another letter or an empty window."""
    n = len(window)
    if n == 0:
        raise ValueError("the window is empty")
    at, a_minus_t = [0] * (n + 1), [0] * (n + 1)
    a = t = 0
    longest_tract = tract_bases = longest_at_run = at_run_bases = at_runs = 0
    run, run_letter, at_run = 0, "", 0
    for i, c in enumerate(window):
        if c not in "ACGT" or len(c) != 1:
            raise ValueError("window holds a letter other than A, C, G, T")
        if c == "A":
            a += 1
        elif c == "T":
            t += 1
        at[i + 1] = a + t
        a_minus_t[i + 1] = a - t
        if c == run_letter:
            run += 1
        else:
            if run_letter in ("A", "T"):
                longest_tract = max(longest_tract, run)
                if run >= d.tract_min:
                    tract_bases += run
            run_letter, run = c, 1
        if c in ("A", "T"):
            at_run += 1
        else:
            longest_at_run = max(longest_at_run, at_run)
            if at_run >= d.at_run_min:
                at_run_bases += at_run
                at_runs += 1
            at_run = 0
    if run_letter in ("A", "T"):
        longest_tract = max(longest_tract, run)
        if run >= d.tract_min:
            tract_bases += run
    longest_at_run = max(longest_at_run, at_run)
    if at_run >= d.at_run_min:
        at_run_bases += at_run
        at_runs += 1
    sw, s_hi, s_lo, s_asym = _profile(at, a_minus_t, d.profile_short)
    lw, l_hi, l_lo, _ = _profile(at, a_minus_t, d.profile_long)
    return [_ratio(a + t, n), _ratio(s_hi, sw), _ratio(s_lo, sw), _ratio(l_hi, lw),
            _ratio(l_lo, lw), _ratio(s_asym, sw), _ratio(abs(a - t), a + t),
            float(longest_tract), _ratio(tract_bases, n), float(longest_at_run),
            _ratio(at_run_bases, n), _ratio(1000 * at_runs, n)]
