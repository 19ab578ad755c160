"""The shipped S. pombe models on real sequences they never saw: origins and background of
the held-out block of chromosome III (spom_heldout.fa: 6 origins, then 6 AT-matched and 6
random background windows of 500 bp), through pelvex and through the program's own
evaluator."""

import json
import math
import os
import tempfile
import unittest

from pelvex_test_support import (FIXTURES, PACKAGE, TOOL, fasta_records, feature_files,
                                 import_pelvex, needs_tool, run)

pelvex = import_pelvex(PACKAGE)
HELD_OUT = os.path.join(FIXTURES, "spom_heldout.fa")
SEQUENCE_MODEL = os.path.join(PACKAGE, "models", "s_pombe_sequence.json")


def auc(pos, neg):
    pairs = [(p > n) + 0.5 * (p == n) for p in pos for n in neg]
    return sum(pairs) / len(pairs)


def by_kind(names, probs):
    out = {"origin": [], "at-matched": [], "random": []}
    for n, p in zip(names, probs):
        out[next(k for k in out if n.startswith(k))].append(p)
    return out


class Species(unittest.TestCase):
    def test_pombe_has_its_own_validated_models(self):
        self.assertEqual(pelvex.warning(0), "")
        text = pelvex.describe(0)
        self.assertIn("S. pombe model", text)
        self.assertIn("blocked 1-Mb cross-validation", text)
        self.assertNotIn("not validated", text)
        v = [[(5 * i + k) % 30 for i in range(534)] + [0.25] * 16 for k in range(3)]
        self.assertNotEqual(pelvex.score_vectors(0, v), pelvex.score_vectors(2, v))
        self.assertTrue(pelvex.has_sequence_model(0))
        self.assertEqual(pelvex.sequence_model_error(0), "")


@needs_tool
class HeldOutBlock(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.records = fasta_records(HELD_OUT)
        cls.names = [n for n, _ in cls.records]
        cls.files = feature_files(HELD_OUT, cls.tmp.name)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_feature_file_model_ranks_origins_above_background(self):
        k = by_kind(self.names, pelvex.score_files(0, self.files))
        self.assertEqual([len(v) for v in k.values()], [6, 6, 6])
        self.assertGreater(auc(k["origin"], k["random"]), 0.9)
        self.assertGreater(auc(k["origin"], k["at-matched"] + k["random"]), 0.7)

    def test_p0_verdicts_follow_probability_and_threshold(self):
        t = pelvex.threshold(0)
        for path, p in zip(self.files, pelvex.score_files(0, self.files)):
            self.assertEqual(pelvex.p0(path), 1 if p >= t else 0)

    def test_sequence_model_gives_the_same_probabilities_in_python_and_the_program(self):
        # The central 300 bases of each record: the scan window the model is made for.
        seqs = [s[100:400] for _, s in self.records]
        py = pelvex.score_sequences(0, seqs)
        with tempfile.TemporaryDirectory() as d:
            fasta, out = os.path.join(d, "w.fa"), os.path.join(d, "p.csv")
            with open(fasta, "w") as f:
                f.writelines(">%s\n%s\n" % (n, s) for n, s in zip(self.names, seqs))
            r = run([TOOL, "sequence-features", "--definition", SEQUENCE_MODEL,
                     "--probability", "-o", out, fasta])
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(out) as f:
                cpp = [float(line.rsplit(",", 1)[1]) for line in f.readlines()[1:]]
        self.assertEqual(cpp, py)
        k = by_kind(self.names, py)
        self.assertGreater(auc(k["origin"], k["random"]), 0.9)

    def test_sequence_model_is_set_for_scans_of_its_window(self):
        with open(SEQUENCE_MODEL) as f:
            doc = json.load(f)
        self.assertEqual(doc["window"], {"length": 300, "step": 50})
        # At the model's own threshold a scan calls a believable share of the genome, and
        # its calls land on known origins far more often than the one window in ten that
        # overlaps one by chance.
        (own,) = [e for e in doc["validation"]["genome_scan"] if "share threshold" in e["name"]]
        self.assertLess(own["share_called"], 0.15)
        self.assertGreater(own["window_precision"], 0.25)

    def test_scan_calls_carry_the_precision_of_their_rank(self):
        # The held-out records joined into one sequence, scanned with the default S. pombe
        # scan model: every call's qValue must come from the model's validated ranking at
        # the call's own peak, never the -1 of a model without one.
        with open(SEQUENCE_MODEL) as f:
            rp = json.load(f)["rank_precision"]
        self.assertIn("leave-one-chromosome-out", rp["source"])
        self.assertEqual(rp["peak"], sorted(rp["peak"], reverse=True))
        self.assertTrue(all(0.0 <= v <= 1.0 for v in rp["precision"]))
        # The top 100 calls of a held-out scan (the tenth entry) were mostly on known
        # origins, where regions of their sizes placed at random land about one time in six.
        self.assertGreater(rp["precision"][9], 0.8)
        with tempfile.TemporaryDirectory() as d:
            fasta, prefix = os.path.join(d, "block.fa"), os.path.join(d, "scan")
            with open(fasta, "w") as f:
                f.write(">III_heldout\n%s\n" % "".join(s for _, s in self.records))
            r = run([TOOL, "scan", "-s", "pombe", "--package", PACKAGE, "--quiet", "-o", prefix,
                     fasta])
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(prefix + ".narrowPeak") as f:
                calls = [line.split("\t") for line in f]
            with open(prefix + ".json") as f:
                regions = json.load(f)["regions"]
        self.assertGreater(len(calls), 0)
        self.assertEqual(len(regions), len(calls))
        for c, g in zip(calls, regions):
            # The first tabulated rank whose peak is not above the call's (the last when all are).
            want = next((q for pk, q in zip(rp["peak"], rp["precision"]) if pk <= g["peak"]),
                        rp["precision"][-1])
            self.assertEqual(g["expected_precision"], want, c)
            self.assertAlmostEqual(float(c[8]), -math.log10(max(1.0 - want, 0.001)), delta=1e-4)


if __name__ == "__main__":
    unittest.main()
