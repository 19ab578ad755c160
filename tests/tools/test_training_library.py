"""The training library's shared pieces: the DNA tables (the same letters as the predictor's
own motif reader) and the merging of called windows into regions."""

import os
import random
import re
import sys
import unittest

ROOT = os.environ.get("TANDREL_SOURCE_DIR") or os.path.dirname(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))

from training import dna, windows  # noqa: E402  (and the package folder on the path)
import pelvex_sequence  # noqa: E402


def matches(seq, pattern):
    return all(c in bases for c, bases in zip(seq, pattern))


class DnaTables(unittest.TestCase):
    def test_iupac_letters_are_the_predictors(self):
        # pelvex_sequence keeps the same table as bit masks A=1, C=2, G=4, T=8.
        masks = pelvex_sequence._IUPAC
        self.assertEqual(sorted(masks), sorted(dna.IUPAC))
        for letter, bases in dna.IUPAC.items():
            with self.subTest(letter):
                self.assertEqual(masks[letter], sum(1 << "ACGT".index(b) for b in bases))

    def test_the_reverse_core_matches_exactly_the_other_strand_of_a_core_match(self):
        rng = random.Random(5)
        for _ in range(2000):
            seq = "".join(rng.choice(dna.IUPAC[c]) if rng.random() < 0.9 else rng.choice("ACGT")
                          for c in dna.ACS_CORE)
            with self.subTest(seq=seq):
                self.assertEqual(matches(seq, dna.ACS_CORE_BASES),
                                 matches(dna.reverse_complement(seq), dna.ACS_CORE_BASES_REVERSE))

    def test_reverse_complement(self):
        self.assertEqual(dna.reverse_complement("AACGTN"), "NACGTT")
        self.assertEqual(dna.reverse_complement(""), "")


class CalledRegions(unittest.TestCase):
    def test_merging_table(self):
        w = lambda *spans: [(s, s + 300, p) for s, p in spans]  # noqa: E731
        cases = [
            ("nothing called", w((0, 0.1), (50, 0.2)), 0.5, []),
            ("threshold itself calls", w((0, 0.5)), 0.5, [(0, 300, 0.5, 0)]),
            ("overlapping windows merge", w((0, 0.6), (50, 0.8), (100, 0.7)), 0.5,
             [(0, 400, 0.8, 1)]),
            ("touching windows merge", w((0, 0.6), (300, 0.7)), 0.5, [(0, 600, 0.7, 1)]),
            ("a gap splits", w((0, 0.6), (301, 0.7)), 0.5,
             [(0, 300, 0.6, 0), (301, 601, 0.7, 1)]),
            ("a window below splits only when the others no longer reach",
             w((0, 0.6), (250, 0.1), (290, 0.9), (600, 0.1), (650, 0.8)), 0.5,
             [(0, 590, 0.9, 2), (650, 950, 0.8, 4)]),
            ("the peak is the first window of the highest probability",
             w((0, 0.9), (50, 0.9), (100, 0.3)), 0.5, [(0, 350, 0.9, 0)]),
        ]
        for what, scored, threshold, expected in cases:
            with self.subTest(what):
                self.assertEqual(windows.called_regions(scored, threshold), expected)


if __name__ == "__main__":
    unittest.main()


class ExtraFeatures(unittest.TestCase):
    """The candidate features of the scan model's ablation against a plain reading of their
    definitions, on windows at the chromosome's ends and with sites on both strands."""

    def test_features_equal_a_plain_count_of_each_window(self):
        import numpy as np
        from training import extra_features as ef

        rng = random.Random(9)
        seq = list("".join(rng.choice("AATTCG") for _ in range(4000)))
        site = "ATCACTTGCAACG"  # RTCRY NNNNN ACG
        for at in (0, 700, 1290, 3987):  # the first base, a window's edges, the last site
            seq[at:at + 13] = site
        seq[2000:2013] = dna.reverse_complement(site)
        seq = "".join(seq)
        starts = [0, 1, 690, 700, 701, 1000, 1900, 2500, 3700]
        got = ef.chromosome_features(seq, starts)

        def share(a, b):
            return sum(c in "AT" for c in seq[a:b]) / (b - a)

        def is_site(k):
            w = seq[k:k + 13]
            fwd = re.fullmatch(r"[AG]TC[AG][CT].....ACG", w)
            return len(w) == 13 and bool(fwd or re.fullmatch(r"CGT.....[AG][CT]GA[CT]", w))

        for row, s in zip(got, starts):
            e = s + 300
            left = share(max(s - 1000, 0), s) if s > 0 else share(s, e)
            right = share(e, min(e + 1000, len(seq))) if e < len(seq) else share(s, e)
            want = [sum(is_site(k) for k in range(s, e - 12)),
                    max(share(k, k + 100) for k in range(s, e - 99)),
                    min(share(k, k + 100) for k in range(s, e - 99)),
                    min(share(k, k + 50) for k in range(s, e - 49)),
                    share(max(s - 1000, 0), min(e + 1000, len(seq))),
                    min(left, right), max(left, right)]
            with self.subTest(start=s):
                np.testing.assert_allclose(row, want, rtol=0, atol=1e-12)
        # The planted sites: at 0 (in the first window only), 700 (in [690, 990) and
        # [700, 1000), not [701, 1001)), 1290 (ends past 1300: in no window), the reverse one
        # at 2000 (with a site of the random DNA beside it) and the last at 3987.
        self.assertEqual([int(v) for v in got[:, 0]], [1, 0, 1, 1, 0, 0, 2, 0, 1])
        self.assertEqual(ef.columns(["flank_at", "abf1"]), [0, 4, 5, 6])
        with self.assertRaises(ValueError):
            ef.chromosome_features(seq, [3701])


class ExportedTrees(unittest.TestCase):
    """Boosted trees written to a model file score in pelvex exactly as scikit-learn scores
    them, and the call regions of the training code are the scan's."""

    def test_written_trees_give_scikit_learns_scores_to_the_bit(self):
        import json
        import tempfile

        os.environ.setdefault("OMP_NUM_THREADS", "1")
        import numpy as np
        from training import model_file, scan_trees

        rng = np.random.default_rng(4)
        # Inputs with ties and values on both sides of every learnt threshold.
        X = np.round(rng.normal(size=(600, 24)), 2)
        y = (X[:, 0] + 0.5 * X[:, 12] * X[:, 3] + rng.normal(scale=0.5, size=600) > 0)
        m = scan_trees.Trees(max_iter=25).fit(X, y.astype(int))
        with open(os.path.join(ROOT, "tests", "package", "fixtures",
                               "tree_context_model.json")) as f:
            doc = json.load(f)
        doc["classifier"] = scan_trees.export_trees(m)
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "m.json")
            model_file.write_model(path, doc)
            with open(path) as f:
                written = json.load(f)
        model = pelvex_sequence.SequenceModel(written, path)
        theirs = m.decision_function(X)
        mine = []
        for x in X.tolist():
            s = model._baseline
            for t in model._trees:
                s += t.leaf(x)
            mine.append(s)
        self.assertEqual(mine, theirs.tolist())
        self.assertEqual(scan_trees.tree_scores(written["classifier"], X).tolist(),
                         theirs.tolist())

    def test_every_node_value_is_the_shrunk_newton_step_of_its_training_rows(self):
        # An inner node's written value is what a leaf there would be worth: the Newton step
        # of the rows that reach it, times the learning rate. Recomputed here from the
        # gradients of the log loss at each boosting stage, independently of the grower.
        os.environ.setdefault("OMP_NUM_THREADS", "1")
        import numpy as np
        from training import scan_trees

        rng = np.random.default_rng(11)
        X = np.round(rng.normal(size=(500, 6)), 2)
        y = (X[:, 0] - X[:, 2] + rng.normal(scale=0.7, size=500) > 0).astype(int)
        m = scan_trees.Trees(max_iter=8, learning_rate=0.3).fit(X, y)
        written = scan_trees.export_trees(m)
        raw = np.full(len(X), float(written["baseline"]))
        inner_nodes = 0
        for t in written["trees"]:
            p = 1.0 / (1.0 + np.exp(-raw))
            g, h = p - y, p * (1.0 - p)
            rows = {0: np.arange(len(X))}
            leaf_of = np.zeros(len(X), dtype=int)
            for i in range(len(t["value"])):
                r = rows[i]
                step = 0.3 * -g[r].sum() / (h[r].sum() + 1.0)
                # float32 gradients in scikit-learn: agreement to about 1e-6.
                self.assertAlmostEqual(t["value"][i], step, delta=1e-5 + 1e-4 * abs(step),
                                       msg="tree node %d" % i)
                if t["left"][i] < 0:
                    leaf_of[r] = i
                    continue
                inner_nodes += 1
                go_left = X[r, t["feature"][i]] <= t["threshold"][i]
                rows[t["left"][i]], rows[t["right"][i]] = r[go_left], r[~go_left]
            raw = raw + np.array(t["value"])[leaf_of]
        self.assertGreater(inner_nodes, 8)
        # The leaves are scikit-learn's own, so the stages add up to its scores.
        np.testing.assert_array_equal(raw, m.decision_function(X))

    def test_call_regions_split_clusters_at_their_valley(self):
        from training import scan_trees
        starts = [50 * k for k in range(12)]
        p = [0.1, 0.8, 0.9, 0.7, 0.6, 0.95, 0.6, 0.2, 0.1, 0.9, 0.1, 0.1]
        # Windows 1-6 and 9 are called; 9 starts within a window's width of 6, so one
        # cluster holds peaks 2, 5 and 9. With min distance 100 all stay, parted at the centre
        # of the lowest window between them (4, then 8); with 1000 only the highest (5).
        self.assertEqual(scan_trees.call_regions(p, starts, 0.5, 100),
                         [(50, 350, 0.9, 2), (350, 550, 0.95, 5), (550, 750, 0.9, 9)])
        self.assertEqual(scan_trees.call_regions(p, starts, 0.5, 1000),
                         [(50, 750, 0.95, 5)])
