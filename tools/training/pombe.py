"""S. pombe training data: OriDB pombe records, the positive set, runs of N, genome blocks
for blocked cross-validation and the windows of a genome scan.

S. pombe origins are AT-rich islands of roughly 0.5-1 kb without a consensus motif; OriDB
gives them as short Likely records (500 or 1000 bp around an AT island or ORC peak) and as
long Confirmed 2D-gel fragments.  Only records of at most `MAX_POSITIVE_LENGTH` bases are
precise enough to centre a window on.
"""

import collections
import csv

import numpy as np

from . import sequences, windows

MAX_POSITIVE_LENGTH = 1100
BLOCK_LENGTH = 1_000_000

Record = collections.namedtuple("Record", "accession chrom start end status name")
"""An OriDB pombe record as 0-based half-open [start, end); status Confirmed/Likely/Dubious."""


def read_oridb_pombe(path):
    """The records of OriDB's pombe table (columns oridb_sp_id, chrom, start_1based,
    end_1based, status, name, othernames; 1-based closed coordinates)."""
    out = []
    with open(path, newline="", encoding="utf-8") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            start, end = int(row["start_1based"]) - 1, int(row["end_1based"])
            if end <= start:
                raise ValueError("%s: record %s has an empty interval" % (path, row["oridb_sp_id"]))
            out.append(Record("sp_ori_" + row["oridb_sp_id"], row["chrom"], start, end,
                              row["status"], row["name"] or ""))
    return out


def positive_records(records, max_length=MAX_POSITIVE_LENGTH):
    """Likely and Confirmed records short enough to centre a window on, in genome order."""
    return [r for r in records
            if r.status in ("Likely", "Confirmed") and r.end - r.start <= max_length]


def as_origins(records):
    """The records as the training code's Origin tuples (status in the v2_status field)."""
    return [sequences.Origin(r.accession, r.chrom, r.start, r.end, r.status, r.name)
            for r in records]


def n_runs(genome):
    """Intervals of every run of letters other than A, C, G, T (the genome's gaps)."""
    out = []
    for chrom, seq in genome.items():
        i, n = 0, len(seq)
        while i < n:
            if seq[i] in "ACGT":
                i += 1
                continue
            j = i
            while j < n and seq[j] not in "ACGT":
                j += 1
            out.append(sequences.Interval(chrom, i, j, "gap", "."))
            i = j
    return out


def acgt_segments(genome, min_length):
    """(chrom, start, sequence) of every stretch of A, C, G, T of at least `min_length`
    bases: what a genome scan can score without ever holding a gap."""
    out = []
    for chrom, seq in genome.items():
        start = 0
        ends = n_runs({chrom: seq}) + [sequences.Interval(chrom, len(seq), len(seq), "", ".")]
        for gap in ends:
            if gap.start - start >= min_length:
                out.append((chrom, start, seq[start:gap.start]))
            start = gap.end
    return out


def blocks(genome, block_length=BLOCK_LENGTH):
    """The number of blocks of each chromosome: bins of `block_length` bases, the last bin
    joining the one before it when shorter than half a block, so that no block is a sliver."""
    return {chrom: max(1, (len(seq) + block_length // 2) // block_length)
            for chrom, seq in genome.items()}


def window_block(chrom, start, end, counts, block_length=BLOCK_LENGTH):
    """Block of a window (by its centre), clamped into the chromosome's last block."""
    b = min((start + end) // 2 // block_length, counts[chrom] - 1)
    return "%s:%d" % (chrom, b)


def sample_windows(genome, bg, origins, length, seed, at_per_origin=1, random_per_origin=3,
                   at_tolerance=0.0025):
    """Origin windows of one length (those holding a gap left out), their AT-matched windows
    (with the AT difference of each pair) and their random windows."""
    rng = np.random.default_rng(seed)
    pos = windows.origin_windows(origins, [], genome, length, "midpoint", 0)
    pos = [w for w in pos if not windows.window_sequence(genome, w).strip("ACGT")]
    ats = [sequences.at_fraction(windows.window_sequence(genome, w)) for w in pos]
    at_neg, _ = bg.sample_at_matched(ats, at_per_origin, rng, at_tolerance)
    diffs = [abs(sequences.at_fraction(windows.window_sequence(genome, w))
                 - ats[i // at_per_origin])
             for i, w in enumerate(at_neg)]
    rand_neg = bg.sample_random([w.chrom for w in pos], random_per_origin, rng)
    return pos, at_neg, diffs, rand_neg


def pair_ok_for_origins(ws, pair_ok):
    """True for origin rows whose AT-matched partners (same length, same origin) passed;
    origin rows and their AT-matched rows appear in the same order within each length."""
    out = np.zeros(len(ws), dtype=bool)
    for L in sorted(set(ws.lengths.tolist())):
        o = np.flatnonzero((ws.kinds == "origin") & (ws.lengths == L))
        m = np.flatnonzero((ws.kinds == "at-matched") & (ws.lengths == L))
        per = len(m) // len(o)
        for i, r in enumerate(o):
            out[r] = bool(pair_ok[m[i * per:(i + 1) * per]].all())
    return out


def held_out_mask(all_ws, block_name, counts, margin):
    """Windows in the held-out block or within the margin of it (by any base)."""
    chrom, index = block_name.split(":")
    index = int(index)
    lo = index * BLOCK_LENGTH
    hi = (index + 1) * BLOCK_LENGTH if index < counts[chrom] - 1 else 1 << 40
    return np.array([w.chrom == chrom and w.end > lo - margin and w.start < hi + margin
                     for w in all_ws])
