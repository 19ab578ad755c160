"""Training windows: fixed-length origin windows and background windows far from any origin.

Every window is a Window(chrom, start, end, label, group, source): 0-based half-open on the
genome, label 1 for an origin and 0 for background, `group` the unit that cross-validation
holds out together (the chromosome), `source` what the window stands for (the OriDB
accession of an origin, "random" or "at-matched" for background).

All sampling is driven by a numpy Generator built from an explicit seed, so the same inputs
and seed give the same windows.
"""

import bisect
import collections

import numpy as np

from . import dna

Window = collections.namedtuple("Window", "chrom start end label group source")


def _clamp_window(centre, length, chrom_length):
    start = int(centre) - length // 2
    start = max(0, min(start, chrom_length - length))
    return start, start + length


# The ARS consensus core on its T-rich strand and on the other, as sets of letters.
ACS_CORE = dna.ACS_CORE_BASES
ACS_CORE_REVERSE = dna.ACS_CORE_BASES_REVERSE


def best_acs_match(seq):
    """(mismatches, start, strand) of the best match of the ACS core in `seq`.

    Either strand; among equally good matches the one nearest the middle of `seq` wins
    (then the leftmost, then '+').  Returns None for a sequence shorter than the core.
    """
    n = len(ACS_CORE)
    mid = (len(seq) - n) / 2.0
    best = None
    for strand, pattern in (("+", ACS_CORE), ("-", ACS_CORE_REVERSE)):
        for i in range(len(seq) - n + 1):
            mm = 0
            for j in range(n):
                if seq[i + j] not in pattern[j]:
                    mm += 1
                    if mm > 3:
                        break
            key = (mm, abs(i - mid), i, strand)
            if best is None or key < best:
                best = key
    if best is None:
        return None
    return best[0], best[2], best[3]


def origin_centre(origin, acs_sites, centring, b_shift=0, genome=None):
    """Genome position on which an origin's window is centred, and how it was chosen.

    centring "midpoint": the middle of the OriDB interval.  "acs": the middle of the SGD
    ACS that lies inside the interval (the one nearest the interval's middle when several
    do), moved `b_shift` bases towards the B elements (3' of the annotated strand); the
    midpoint when no ACS lies inside.  "acs-motif": as "acs", but where SGD annotates no
    ACS, the best match of the ACS core inside the interval (at most 2 mismatches) takes
    its place (needs `genome`).  Returns (position, "acs", "motif" or "midpoint").
    """
    mid = (origin.start + origin.end) // 2
    if centring == "midpoint":
        return mid, "midpoint"
    if centring not in ("acs", "acs-motif"):
        raise ValueError("unknown centring %r" % centring)
    inside = [a for a in acs_sites
              if a.chrom == origin.chrom and a.start >= origin.start and a.end <= origin.end]
    if not inside and centring == "acs-motif":
        m = best_acs_match(genome[origin.chrom][origin.start:origin.end])
        if m is not None and m[0] <= 2:
            centre = origin.start + m[1] + len(ACS_CORE) // 2
            return (centre - b_shift if m[2] == "-" else centre + b_shift), "motif"
    if not inside:
        return mid, "midpoint"
    site = min(inside, key=lambda a: (abs((a.start + a.end) // 2 - mid), a.start))
    centre = (site.start + site.end) // 2
    if site.strand == "-":
        centre -= b_shift
    else:
        centre += b_shift
    return centre, "acs"


def origin_windows(origins, acs_sites, genome, length, centring="acs", b_shift=0,
                   offsets=(0,)):
    """One window of `length` bases per origin and offset (bases added to the centre).

    Offsets other than 0 give shifted copies of each origin for training; they share the
    origin's chromosome group, so cross-validation never splits them.
    """
    out = []
    for o in origins:
        centre, how = origin_centre(o, acs_sites, centring, b_shift, genome)
        for off in offsets:
            start, end = _clamp_window(centre + off, length, len(genome[o.chrom]))
            out.append(Window(o.chrom, start, end, 1, o.chrom,
                              o.accession if off == 0 else "%s%+d" % (o.accession, off)))
    return out


class Background:
    """The parts of a genome that lie at least `margin` bases from every annotated site.

    `genome` maps chromosome names to sequences (ordered); `sites` is any iterable of
    objects with chrom, start, end.  Candidate window starts lie on a grid of `step`
    bases; each carries its AT share so that AT-matched sampling is a lookup.
    """

    def __init__(self, genome, sites, margin, length, step=25):
        self.genome = genome
        self.length = length
        blocked = collections.defaultdict(list)
        for s in sites:
            blocked[s.chrom].append((max(0, s.start - margin), s.end + margin))
        self.starts = {}   # chrom -> numpy array of allowed window starts
        self.at = {}       # chrom -> AT share of each window
        self.allowed_bases = 0
        for chrom, seq in genome.items():
            n = len(seq)
            free = np.ones(n + 1, dtype=bool)
            for a, b in blocked.get(chrom, ()):
                free[a:min(b, n)] = False
            free[n] = False
            self.allowed_bases += int(free[:n].sum())
            # a window [s, s+length) is allowed when every base in it is free
            run_blocked = np.concatenate(([0], np.cumsum(~free[:n])))
            cand = np.arange(0, n - length + 1, step)
            ok = (run_blocked[cand + length] - run_blocked[cand]) == 0
            cand = cand[ok]
            arr = np.frombuffer(seq.encode("ascii"), dtype=np.uint8)
            at = np.concatenate(([0], np.cumsum((arr == ord("A")) | (arr == ord("T")))))
            self.starts[chrom] = cand
            self.at[chrom] = (at[cand + length] - at[cand]) / float(length)

    def candidate_count(self):
        return sum(len(v) for v in self.starts.values())

    def _take(self, chrom, index, used):
        """Claims candidate `index` on `chrom` unless it overlaps a window already taken."""
        s = int(self.starts[chrom][index])
        taken = used[chrom]
        i = bisect.bisect_left(taken, s)
        if i > 0 and taken[i - 1] + self.length > s:
            return None
        if i < len(taken) and s + self.length > taken[i]:
            return None
        taken.insert(i, s)
        return s

    def sample_random(self, chroms, per_target, rng, kind="random"):
        """`per_target` uniform background windows on each chromosome of `chroms` (one entry
        per target, so the chromosomes are as frequent as among the targets); windows never
        overlap one another.  A chromosome without room left gives way to a random one."""
        used = collections.defaultdict(list)
        names = [c for c in self.starts if len(self.starts[c])]
        out = []
        for chrom in chroms:
            for _ in range(per_target):
                s = None
                for attempt in range(200):
                    c = chrom if attempt < 100 and len(self.starts.get(chrom, ())) else \
                        names[int(rng.integers(len(names)))]
                    s = self._take(c, int(rng.integers(len(self.starts[c]))), used)
                    if s is not None:
                        break
                if s is None:
                    raise RuntimeError("the background holds too few windows of %d bases"
                                       % self.length)
                out.append(Window(c, s, s + self.length, 0, c, kind))
        return out

    def sample_at_matched(self, ats, per_target, rng, tolerance=0.005, kind="at-matched"):
        """`per_target` background windows for each AT share in `ats`, each within
        `tolerance` of it, from anywhere in the background; windows never overlap one
        another.  The targets are served rarest AT first so that the scarce AT-rich
        windows go where they are needed; when a band holds no free window its tolerance
        doubles.  Returns the windows in target order and the largest |AT difference|."""
        chrom_of = np.concatenate([np.full(len(v), i) for i, v in enumerate(self.starts.values())])
        start_of = np.concatenate(list(self.starts.values()))
        at_of = np.concatenate(list(self.at.values()))
        order = np.argsort(at_of, kind="stable")
        chrom_of, start_of, at_of = chrom_of[order], start_of[order], at_of[order]
        names = list(self.starts)
        index_of = {c: {int(x): i for i, x in enumerate(v)} for c, v in self.starts.items()}
        median = float(np.median(ats)) if len(ats) else 0.0
        serve = sorted(range(len(ats)), key=lambda i: (-abs(ats[i] - median), i))
        used = collections.defaultdict(list)
        picked = [None] * len(ats)
        worst = 0.0
        for t in serve:
            at = ats[t]
            mine = []
            for _ in range(per_target):
                s, tol = None, tolerance
                while s is None:
                    lo = int(np.searchsorted(at_of, at - tol - 1e-12, "left"))
                    hi = int(np.searchsorted(at_of, at + tol + 1e-12, "right"))
                    for _ in range(min(60, 2 * (hi - lo))):
                        j = lo + int(rng.integers(hi - lo))
                        c = names[chrom_of[j]]
                        s = self._take(c, index_of[c][int(start_of[j])], used)
                        if s is not None:
                            break
                    if s is None:
                        if tol > 1:
                            raise RuntimeError("the background holds too few windows of %d "
                                               "bases" % self.length)
                        tol *= 2
                worst = max(worst, abs(float(at_of[j]) - at))
                mine.append(Window(c, s, s + self.length, 0, c, kind))
            picked[t] = mine
        return [w for mine in picked for w in mine], worst

# The windows of a long record and their names, as every `tandrel` command that walks one
# takes them (scan, predict --window, sequence-features --window): starts 0, step, 2 step, ...
# while a whole window fits, and names "record:first-last", 1-based and inclusive, as
# samtools writes regions.
def grid_starts(length, width, step):
    """0-based starts of the windows of `width` bases every `step` bases on `length` bases."""
    return range(0, length - width + 1, step)


def region_name(record, start, end):
    """The name of the 0-based half-open window [start, end) of `record`."""
    return "%s:%d-%d" % (record, start + 1, end)


def parse_region(name):
    """(record, start, end) of a window name, the window 0-based and half-open."""
    record, span = name.rsplit(":", 1)
    first, last = span.split("-")
    return record, int(first) - 1, int(last)


def window_sequence(genome, w):
    return genome[w.chrom][w.start:w.end]


def window_name(w):
    return "%s_%s_%d_%d" % (w.source, w.chrom, w.start, w.end)


def called_regions(windows, threshold):
    """The regions of one chromosome's scored windows, merged as `tandrel scan` merges them:
    runs of windows called at `threshold` (probability at or above it) whose extents overlap
    or touch.  `windows` are (start, end, probability) in genome order; each region is
    (start, end, peak probability, index in `windows` of its first window with that peak)."""
    out = []
    for i, (s, e, p) in enumerate(windows):
        if p < threshold:
            continue
        if out and s <= out[-1][1]:
            start, end, peak, at = out[-1]
            out[-1] = (start, max(end, e), p if p > peak else peak, i if p > peak else at)
        else:
            out.append((s, e, p, i))
    return out
