"""Nested choice of the S. pombe scan model: the width of the window's context, the learner
and its regularisation, the share of windows the threshold calls and the end rule are all
chosen on inner folds of the training chromosomes, never on the chromosome a fold holds out.

Inner folds are the 1-Mb blocks of the training chromosomes (pombe.blocks).  Leaving one
of the two training chromosomes out instead would fit each inner model on half of the data
or less (chromosome III holds a fifth of the genome), so the choice would be made for a
smaller training set than the outer model has; blocks leave about nine tenths in.  Origin and
background windows lie at least MARGIN bases from every other site, so a block boundary cuts
through few contexts.

Model choice (context flank and learner) maximises the sum of the pooled inner out-of-fold
AUCs against AT-matched and against random background.  The share and the end rule are then
chosen on an inner scan: each block's windows scored by the model fitted without that block,
called at the share threshold of that model's scores over the other blocks, the regions
called as `tandrel scan` calls them; the choice maximises F1 of region precision (regions on
a Confirmed or Likely origin) and recall (such origins reached by a region).

Features of every scan window and of its context come from `tandrel sequence-features`: the
context of a window is a window of width + 2 * flank on the same grid (flanks are multiples
of the step), except near a segment's ends, where it is cut and computed on its own.
"""

import os
import tempfile

import numpy as np
from sklearn.metrics import roc_auc_score

from . import modeling, pombe, pombe_sequence, scan_trees, sequence_model, sequences, windows

# Bases of context each side of the window (0: the window alone).
FLANKS = (0, 250, 500, 1000, 1500, 2000)
LEARNERS = (("logistic, C = 0.001", "logistic", 0.001),
            ("logistic, C = 0.01", "logistic", 0.01),
            ("logistic, C = 0.1", "logistic", 0.1),
            ("logistic, C = 1", "logistic", 1.0),
            ("boosted trees", "trees", None))
# Shares of the training chromosomes' windows that the threshold calls.
SHARES = (0.025, 0.035, 0.05, 0.075, 0.1)
# (distance, penalty) of the end rule; (0, 0) leaves the ends alone.  The subtelomeres of
# S. pombe (heterochromatin next to the telomeres, replicated late) reach tens of kb into
# chromosomes I and II.
END_GRID = [(0, 0.0)] + [(d, p) for d in (5000, 20000, 50000, 100000)
                         for p in (1.0, 2.0, 4.0, 8.0)]
MIN_DISTANCE = 1000
# Several contexts at once, which a model file (one `context`) cannot carry: tried on the
# same inner folds to see whether the format should grow.
MULTI_CONTEXTS = ((250, 1000), (500, 1000), (500, 2000), (250, 500, 1000, 2000))


def make_learner(kind, C):
    if kind == "logistic":
        return lambda: sequence_model.SequenceLR(C=C)
    return lambda: scan_trees.Trees()


class ScanGrid:
    """The scan windows of the gap-free segments of a genome (`width` every `step`): their
    chromosome, start, block, distance to the chromosome's end and AT-island features, and
    on demand the features of their context."""

    def __init__(self, tandrel, genome, width, step):
        self.tandrel, self.genome, self.width, self.step = tandrel, genome, width, step
        self.segments = pombe.acgt_segments(genome, width)
        counts = self.counts = pombe.blocks(genome)
        self.block_length = pombe.BLOCK_LENGTH
        chrom, start, seg = [], [], []
        for k, (c, offset, s) in enumerate(self.segments):
            for a in windows.grid_starts(len(s), width, step):
                chrom.append(c)
                start.append(offset + a)
                seg.append(k)
        self.chrom = np.array(chrom)
        self.start = np.array(start, dtype=np.int64)
        self.segment = np.array(seg)
        self.block = np.array([pombe.window_block(c, s, s + width, counts)
                               for c, s in zip(chrom, start)])
        self.to_end = np.zeros(len(chrom), dtype=np.int64)
        for c, seq in genome.items():
            m = self.chrom == c
            self.to_end[m] = scan_trees.end_distance(self.start[m], width, len(seq))
        self.window = self._dump(width)
        self._context = {}

    def __len__(self):
        return len(self.start)

    def _dump(self, width):
        """Features of every window of `width` bases on the grid of each segment, as a dict
        (segment, start in the segment): row."""
        with tempfile.TemporaryDirectory(prefix="pombe-grid-") as tmp:
            fasta = os.path.join(tmp, "segments.fa")
            sequences.write_fasta(fasta, [("s%d" % k, s) for k, (_, _, s)
                                          in enumerate(self.segments) if len(s) >= width])
            names, X = sequence_model.run_dump(self.tandrel, pombe_sequence.DEFINITION, fasta,
                                               width, self.step,
                                               feature_names=pombe_sequence.ISLAND_NAMES)
        out = {}
        for name, row in zip(names, X):
            seg, a, _ = windows.parse_region(name)
            out[(int(seg[1:]), a)] = row
        if width == self.width:
            return np.array([out[(k, s - self.segments[k][1])]
                             for k, s in zip(self.segment, self.start)])
        return out

    def context(self, flank):
        """Features of each window's context: the window widened by `flank` bases each side,
        cut at the segment's ends (the nearest gap or chromosome end, as the program cuts
        it)."""
        if flank not in self._context:
            if flank % self.step:
                raise ValueError("a context flank must be a multiple of the step")
            inner = self._dump(self.width + 2 * flank)
            rows, cut, cut_seqs = [None] * len(self), [], []
            for i, (k, s) in enumerate(zip(self.segment, self.start)):
                _, offset, seq = self.segments[k]
                a = s - offset
                row = inner.get((k, a - flank))
                if row is not None and a + self.width + flank <= len(seq):
                    rows[i] = row
                else:
                    cut.append(i)
                    cut_seqs.append(seq[max(0, a - flank):a + self.width + flank])
            for i, row in zip(cut, pombe_sequence.feature_matrix(self.tandrel, cut_seqs)):
                rows[i] = row
            self._context[flank] = np.array(rows)
        return self._context[flank]

    def matrix(self, flank):
        return self.window if flank == 0 else np.hstack([self.window, self.context(flank)])


class TrainingWindows:
    """The origin and background windows a model learns from: labels, masks of the two
    evaluation sets, chromosome and block of each, and their features by context flank."""

    def __init__(self, tandrel, genome, wins, alone, y, masks, chrom, block):
        self.tandrel, self.genome, self.wins = tandrel, genome, wins
        self.alone, self.y, self.masks = alone, y, masks
        self.chrom, self.block = chrom, block
        self._context = {}

    def matrix(self, flank):
        if flank == 0:
            return self.alone
        if flank not in self._context:
            import pelvex_sequence
            self._context[flank] = pombe_sequence.feature_matrix(self.tandrel, [
                pelvex_sequence.context_of(self.genome[w.chrom], w.start, w.end - w.start, flank)
                for w in self.wins])
        return np.hstack([self.alone, self._context[flank]])


def inner_oof(X, y, groups, rows, make):
    """Out-of-fold decision scores of `rows` over their groups (NaN elsewhere)."""
    out = np.full(len(y), np.nan)
    idx = np.flatnonzero(rows)
    out[idx] = pombe_sequence.cross_validate(X[idx], y[idx], groups[idx], make)
    return out


def choose_model(tw, rows, log=None):
    """The context flank and learner with the highest pooled inner AUCs (AT-matched plus
    random) over the blocks of `rows`; returns (choice, table of every candidate)."""
    table, best = [], None
    for flank in FLANKS:
        X = tw.matrix(flank)
        for name, kind, C in LEARNERS:
            oof = inner_oof(X, tw.y, tw.block, rows, make_learner(kind, C))
            row = {"flank": flank, "learner": name}
            for neg, m in tw.masks.items():
                mm = m & rows
                row[neg] = float(roc_auc_score(tw.y[mm], oof[mm]))
            table.append(row)
            key = row["AT-matched"] + row["random"]
            if best is None or key > best[0]:
                best = (key, {"flank": flank, "learner": name, "kind": kind, "C": C,
                              "inner_auc": {k: row[k] for k in tw.masks}})
    if log:
        log("    inner choice: context %d, %s (AT-matched %.3f, random %.3f)"
            % (best[1]["flank"], best[1]["learner"], best[1]["inner_auc"]["AT-matched"],
               best[1]["inner_auc"]["random"]))
    return best[1], table


def multi_context_report(tw, rows):
    """Pooled inner AUCs over the blocks of `rows` of logistic models reading the window
    and several contexts at once (MULTI_CONTEXTS, each learner of LEARNERS that is logistic)."""
    out = []
    for flanks in MULTI_CONTEXTS:
        X = np.hstack([tw.alone] + [tw.matrix(f)[:, tw.alone.shape[1]:] for f in flanks])
        for name, kind, C in LEARNERS:
            if kind != "logistic":
                continue
            oof = inner_oof(X, tw.y, tw.block, rows, make_learner(kind, C))
            row = {"flanks": list(flanks), "learner": name}
            for neg, m in tw.masks.items():
                row[neg] = float(roc_auc_score(tw.y[m & rows], oof[m & rows]))
            out.append(row)
    return out


class Known:
    """Confirmed and Likely records by chromosome, as sorted starts and ends."""

    def __init__(self, records):
        by = {}
        for r in records:
            if r.status in ("Likely", "Confirmed"):
                by.setdefault(r.chrom, []).append((r.start, r.end))
        self.by = {c: sorted(v) for c, v in by.items()}

    def region_hits(self, chrom, regions):
        """For each region, whether it overlaps a record; and for each record, whether a
        region overlaps it."""
        iv = self.by.get(chrom, [])
        on = [any(a < e and b > s for a, b in iv) for s, e in regions]
        reached = [any(a < e and b > s for s, e in regions) for a, b in iv]
        return on, reached


def inner_scan(tw, grid, choice, rows, allowed, log=None):
    """Raw scores of the grid's windows inside `allowed`, each from the model fitted on the
    training windows of `rows` outside the window's block; returns {block: scores of the
    windows of `allowed` (all of them, for that block's model)}."""
    X = tw.matrix(choice["flank"])
    G = grid.matrix(choice["flank"])
    make = make_learner(choice["kind"], choice["C"])
    out = {}
    for b in sorted(set(tw.block[rows].tolist())):
        train = np.flatnonzero(rows & (tw.block != b))
        model = make().fit(X[train], tw.y[train])
        out[b] = model.decision_function(G[allowed])
    return out


def scan_figures(grid, allowed, scores, known, share, distance, penalty):
    """Region precision, recall and F1 of the inner scan at `share` with the end rule
    (distance, penalty): each block's windows called at its model's share threshold over
    the other blocks' windows."""
    idx = np.flatnonzero(allowed)
    blocks = grid.block[idx]
    n_regions = n_on = n_reached = n_known = 0
    for b, s in scores.items():
        s = scan_trees.with_ends(s, grid.to_end[idx], distance, penalty)
        mine = blocks == b
        thr = pombe_scan_threshold(s[~mine], share)
        chrom = b.split(":")[0]
        regs = []
        # Regions never bridge a gap: each segment of the block on its own.
        for k in sorted(set(grid.segment[idx[mine]].tolist())):
            sel = mine & (grid.segment[idx] == k)
            regs += [(a, e) for a, e, _, _ in scan_trees.call_regions(
                s[sel], grid.start[idx[sel]], thr, MIN_DISTANCE, grid.width)]
        on, _ = known.region_hits(chrom, regs)
        n_regions += len(regs)
        n_on += sum(on)
        # Records whose centre lies in this block.
        recs = [(a, e) for a, e in known.by.get(chrom, [])
                if pombe.window_block(chrom, a, e, grid.counts, grid.block_length) == b]
        n_known += len(recs)
        n_reached += sum(any(a < re and e > rs for rs, re in regs) for a, e in recs)
    precision = n_on / n_regions if n_regions else 0.0
    recall = n_reached / n_known if n_known else 0.0
    f1 = 2 * precision * recall / (precision + recall) if precision + recall else 0.0
    return {"regions": n_regions, "precision": precision, "recall": recall, "f1": f1}


def pombe_scan_threshold(scores, share):
    from . import pombe_scan
    return pombe_scan.share_threshold(scores, share)


def choose_scan(tw, grid, choice, rows, allowed, known, log=None):
    """The share (with the ends left alone), then the end rule at that share, by inner-scan
    F1; an end rule is kept only when it raises F1."""
    scores = inner_scan(tw, grid, choice, rows, allowed)
    shares = []
    for share in SHARES:
        f = scan_figures(grid, allowed, scores, known, share, 0, 0.0)
        shares.append(dict(share=share, **f))
    best = max(shares, key=lambda r: r["f1"])
    ends = []
    for distance, penalty in END_GRID:
        f = scan_figures(grid, allowed, scores, known, best["share"], distance, penalty)
        ends.append(dict(distance=distance, penalty=penalty, **f))
    none = ends[0]
    end = max(ends, key=lambda r: r["f1"])
    if not end["f1"] > none["f1"]:
        end = none
    if log:
        log("    inner scan: share %.3f (F1 %.3f), end rule %d bases, penalty %g (F1 %.3f)"
            % (best["share"], best["f1"], end["distance"], end["penalty"], end["f1"]))
    return {"share": best["share"], "distance": end["distance"], "penalty": end["penalty"],
            "shares": shares, "ends": ends}


def choose(tw, grid, rows, allowed, known, log=None):
    """Every choice of a model trained on `rows` (training windows) whose genome is the
    grid's windows `allowed`: the model (flank, learner), its calibration from the inner
    out-of-fold scores, the share and the end rule."""
    choice, table = choose_model(tw, rows, log)
    oof = inner_oof(tw.matrix(choice["flank"]), tw.y, tw.block, rows,
                    make_learner(choice["kind"], choice["C"]))
    a, b = modeling.platt(oof[rows], tw.y[rows])
    choice.update(a=a, b=b, candidates=table)
    choice.update(choose_scan(tw, grid, choice, rows, allowed, known, log))
    return choice
