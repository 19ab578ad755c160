"""The nested choice of the S. pombe scan model: the features of every scan window's context
as the program reads a context in its record (cut at gaps and at the chromosome's ends), and
choices that never look at the chromosome a fold holds out."""

import os
import random
import sys
import unittest

import numpy as np

ROOT = os.environ.get("TANDREL_SOURCE_DIR") or os.path.dirname(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))

from training import pombe, pombe_nested, pombe_sequence  # noqa: E402
import pelvex_sequence  # noqa: E402  (the package folder, on the path through training)

TOOL = os.environ.get("TANDREL_TOOL", "")


def random_dna(rng, n, at=0.64):
    return "".join(rng.choice("AT") if rng.random() < at else rng.choice("CG") for _ in range(n))


@unittest.skipUnless(TOOL and os.access(TOOL, os.X_OK), "TANDREL_TOOL does not name tandrel")
class ContextOfScanWindows(unittest.TestCase):
    def test_context_features_are_those_of_the_context_cut_in_the_record(self):
        rng = random.Random(7)
        # A gap of N, a segment too short for one widened window (every context cut on
        # both sides), and a chromosome of one window.
        genome = {"I": random_dna(rng, 2400) + "N" * 30 + random_dna(rng, 520) + "NN"
                  + random_dna(rng, 1800),
                  "II": random_dna(rng, 300)}
        grid = pombe_nested.ScanGrid(TOOL, genome, 300, 50)
        self.assertEqual(len(grid), 43 + 5 + 31 + 1)
        for flank in (0, 150, 400):
            got = grid.matrix(flank)
            seqs = [pelvex_sequence.context_of(genome[c], int(s), 300, flank)
                    for c, s in zip(grid.chrom, grid.start)]
            want = np.hstack([pombe_sequence.feature_matrix(TOOL, [
                genome[c][int(s):int(s) + 300] for c, s in zip(grid.chrom, grid.start)])] + (
                [pombe_sequence.feature_matrix(TOOL, seqs)] if flank else []))
            self.assertEqual(got.tolist(), want.tolist(), flank)
        with self.assertRaises(ValueError):
            grid.context(120)  # not on the grid of the step


class FakeGrid:
    """The scan windows of two chromosomes of 20 kb (4 blocks each), their features given
    directly: 3 of the window, and 2 more of a 250-base context."""

    def __init__(self, rng, per_chrom=400, width=300, step=50):
        self.width = width
        self.counts, self.block_length = {"I": 4, "II": 4}, 5000
        self.chrom = np.array(["I"] * per_chrom + ["II"] * per_chrom)
        self.start = np.concatenate([np.arange(per_chrom) * step] * 2).astype(np.int64)
        self.segment = np.where(self.chrom == "I", 0, 1)
        self.block = np.array(["%s:%d" % (c, s // 5000) for c, s in zip(self.chrom, self.start)])
        self.to_end = np.minimum(self.start + width // 2,
                                 per_chrom * step - self.start - width // 2)
        self.features = {0: rng.normal(size=(len(self.chrom), 3))}
        self.features[250] = np.hstack([self.features[0], rng.normal(size=(len(self.chrom), 2))])

    def matrix(self, flank):
        return self.features[flank]


class NoPeeking(unittest.TestCase):
    """Every choice of a fold must stay the same whatever the held-out chromosome holds."""

    def setUp(self):
        self.saved = (pombe_nested.FLANKS, pombe_nested.LEARNERS, pombe_nested.END_GRID)
        pombe_nested.FLANKS = (0, 250)
        pombe_nested.LEARNERS = (("logistic, C = 0.01", "logistic", 0.01),
                                 ("logistic, C = 1", "logistic", 1.0))
        pombe_nested.END_GRID = [(0, 0.0), (2000, 4.0)]

    def tearDown(self):
        pombe_nested.FLANKS, pombe_nested.LEARNERS, pombe_nested.END_GRID = self.saved

    def data(self, scramble):
        rng = np.random.default_rng(3)
        n = 240
        chrom = np.array(["I", "II"] * (n // 2))
        y = np.array(([1] * 2 + [0] * 2) * (n // 4))
        alone = rng.normal(size=(n, 3)) + y[:, None]
        ctx = rng.normal(size=(n, 2)) + 0.5 * y[:, None]
        block = np.array(["%s:%d" % (c, (i // 2) % 4) for i, c in enumerate(chrom)])
        masks = {"AT-matched": np.ones(n, dtype=bool), "random": np.arange(n) % 3 > 0}
        grid = FakeGrid(np.random.default_rng(5))
        if scramble:  # the held-out chromosome II: other labels, features and scan windows
            out = chrom == "II"
            y = np.where(out, 1 - y, y)
            alone[out] = rng.normal(size=(int(out.sum()), 3)) * 5
            ctx[out] = 0.0
            g = grid.chrom == "II"
            for f in grid.features.values():
                f[g] = rng.normal(size=(int(g.sum()), f.shape[1])) * 9
        tw = pombe_nested.TrainingWindows(None, {"I": "", "II": ""}, None, alone, y, masks,
                                          chrom, block)
        tw._context[250] = ctx
        known = pombe_nested.Known([
            pombe.Record("r%d" % s, c, s, s + 400, "Likely", "") for c in ("I", "II")
            for s in range(1000, 20000, 3000)])
        return tw, grid, known

    def test_choices_of_a_fold_ignore_the_held_out_chromosome(self):
        chosen = []
        for scramble in (False, True):
            tw, grid, known = self.data(scramble)
            rows, allowed = tw.chrom == "I", grid.chrom == "I"
            c = pombe_nested.choose(tw, grid, rows, allowed, known)
            chosen.append(c)
        self.assertEqual(chosen[0], chosen[1])
        self.assertIn(chosen[0]["share"], pombe_nested.SHARES)
        # Each candidate of the grid was tried, on inner blocks of chromosome I only.
        self.assertEqual(len(chosen[0]["candidates"]), 4)
        self.assertEqual(len(chosen[0]["ends"]), 2)


class InnerScanFigures(unittest.TestCase):
    def test_regions_of_a_block_against_the_origins_of_that_block(self):
        grid = FakeGrid(np.random.default_rng(1))
        allowed = grid.chrom == "I"
        start = grid.start[allowed]
        # The model of block I:0 scores its windows 0 but two peaks, at 1000 (on an origin,
        # 1150 bases from the chromosome's end) and 3000 (on none); ten windows of block I:2
        # score 2, which sets the share threshold over the other blocks at 2.
        s = np.zeros(int(allowed.sum()))
        s[(start == 1000) | (start == 3000)] = 5.0
        s[(start >= 10000) & (start < 10500)] = 2.0
        known = pombe_nested.Known([
            pombe.Record(name, "I", a, b, status, "") for name, a, b, status in (
                ("on the first peak", 1100, 1500, "Likely"),
                ("reached by no region", 4000, 4400, "Confirmed"),
                ("Dubious: neither class", 3000, 3300, "Dubious"),
                ("in block I:2, not judged here", 12000, 12400, "Likely"))])
        cases = [  # share, end rule (distance, penalty): regions, precision, recall
            (10 / 300, 0, 0.0, 2, 0.5, 0.5),
            (10 / 300, 2000, 4.0, 1, 0.0, 0.0),   # the first peak falls to 1, below 2
            (10 / 300, 1000, 4.0, 2, 0.5, 0.5),   # its centre lies 1150 bases in
        ]
        for share, distance, penalty, regions, precision, recall in cases:
            f = pombe_nested.scan_figures(grid, allowed, {"I:0": s}, known, share, distance,
                                          penalty)
            self.assertEqual((f["regions"], f["precision"], f["recall"]),
                             (regions, precision, recall), (distance, penalty))
            self.assertEqual(f["f1"], 0.5 if precision else 0.0)


if __name__ == "__main__":
    unittest.main()
