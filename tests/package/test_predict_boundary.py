"""`tandrel predict` with the shipped module: the verdicts that come from the vectors in
memory are those the species functions give on the feature files of the same records, and
the kept feature files are those of `tandrel features`."""

import os
import tempfile
import unittest

from pelvex_test_support import (FIXTURES, PACKAGE, TOOL, fasta_records, feature_files,
                                 import_pelvex, needs_tool, pelvex_features, run)

pelvex = import_pelvex(PACKAGE)
HELD_OUT = os.path.join(FIXTURES, "scer_chrI_heldout.fa")


@needs_tool
class InMemoryVerdicts(unittest.TestCase):
    def test_labels_equal_the_species_function_on_the_same_files(self):
        names = [n for n, _ in fasta_records(HELD_OUT)]
        with tempfile.TemporaryDirectory() as tmp:
            kept = os.path.join(tmp, "kept")
            reference = feature_files(HELD_OUT, os.path.join(tmp, "reference"))
            for species in range(4):
                # Batches of 5 across 18 records: the numbering goes on over batches.
                r = run([TOOL, "predict", "-s", str(species), "--model", "features", "-q",
                         "--batch-size", "5", "--package", PACKAGE, "--feature-dir", kept,
                         HELD_OUT])
                self.assertEqual(r.returncode, 0, r.stderr.decode())
                self.assertEqual(r.stderr, b"")
                lines = [l.split(",") for l in r.stdout.decode().splitlines()]
                self.assertEqual([l[0] for l in lines], names)
                p = getattr(pelvex, "p%d" % species)
                for (name, verdict, _), ref in zip(lines, reference):
                    with self.subTest(species=species, record=name):
                        mine = os.path.join(kept, os.path.basename(ref))
                        with open(mine, "rb") as a, open(ref, "rb") as b:
                            self.assertEqual(a.read(), b.read())
                        label = p(mine)
                        self.assertEqual(verdict, "P" if label else "N")
                self.assertEqual(len(os.listdir(kept)), len(names))

    def test_sequence_model_answers_as_the_module_would(self):
        records = fasta_records(HELD_OUT)
        seqs = [s for _, s in records]
        species = [k for k in range(4) if pelvex.has_sequence_model(k)]
        if not species:
            self.skipTest("the shipped package has no sequence model")
        with tempfile.TemporaryDirectory() as tmp:
            vectors = [pelvex_features.read_feature_file(f)
                       for f in feature_files(HELD_OUT, tmp)]
            for k in species:
                r = run([TOOL, "predict", "-s", str(k), "-q", "--model-column", "--model",
                         "sequence", "--package", PACKAGE, HELD_OUT])
                self.assertEqual(r.returncode, 0, r.stderr.decode())
                expected = pelvex.score_sequences(k, seqs, vectors)
                t = pelvex.sequence_threshold(k)
                lines = [l.split(",") for l in r.stdout.decode().splitlines()]
                self.assertEqual(len(lines), len(records))
                for (name, verdict, prob, model), p in zip(lines, expected):
                    with self.subTest(species=k, record=name):
                        self.assertEqual(model, "sequence")
                        self.assertAlmostEqual(float(prob), p, delta=0.00005 + 1e-12)
                        self.assertEqual(verdict, "P" if p >= t else "N")

    def test_without_model_the_file_named_default_for_predict_answers(self):
        # A sequence model answers predict by default only when its file says it validated
        # best for that job; otherwise the feature-file model answers.
        for k in range(4):
            want = "sequence" if pelvex.has_sequence_model(k) and \
                "predict" in pelvex._sequence(k)[0].default_for else "features"
            r = run([TOOL, "predict", "-s", str(k), "-q", "--model-column", "--package",
                     PACKAGE, HELD_OUT])
            with self.subTest(species=k):
                self.assertEqual(r.returncode, 0, r.stderr.decode())
                models = {l.split(",")[3] for l in r.stdout.decode().splitlines()}
                self.assertEqual(models, {want})


if __name__ == "__main__":
    unittest.main()
