"""The shipped models on real sequences: held-out S. cerevisiae origins (chromosome I, which
the model never saw) against matched background, the verdicts and probabilities agreeing,
and the two unvalidated species saying so."""

import math
import os
import tempfile
import unittest

from pelvex_test_support import (FIXTURES, PACKAGE, TOOL, fasta_records, feature_files,
                                 import_pelvex, needs_tool, pelvex_features, run)

pelvex = import_pelvex(PACKAGE)
HELD_OUT = os.path.join(FIXTURES, "scer_chrI_heldout.fa")


def auc(pos, neg):
    pairs = [(p > n) + 0.5 * (p == n) for p in pos for n in neg]
    return sum(pairs) / len(pairs)


@needs_tool
class HeldOutOrigins(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.names = [n for n, _ in fasta_records(HELD_OUT)]
        cls.files = feature_files(HELD_OUT, cls.tmp.name)
        cls.prob = dict(zip(cls.names, pelvex.score_files(2, cls.files)))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def kind(self, prefix):
        return [p for n, p in self.prob.items() if n.startswith(prefix)]

    def test_origins_score_above_background(self):
        origins, at, rand = self.kind("origin"), self.kind("at-matched"), self.kind("random")
        self.assertEqual((len(origins), len(at), len(rand)), (6, 6, 6))
        self.assertGreater(auc(origins, rand), 0.9)
        self.assertGreater(auc(origins, at + rand), 0.7)
        self.assertGreater(sum(origins) / 6, sum(at) / 6)

    def test_every_species_function_agrees_with_its_probability_and_threshold(self):
        for species in range(4):
            f = getattr(pelvex, "p%d" % species)
            t = pelvex.threshold(species)
            probs = pelvex.score_files(species, self.files)
            for name, path, p in zip(self.names, self.files, probs):
                with self.subTest(species=species, record=name):
                    label = f(path)
                    self.assertIs(type(label), int)
                    self.assertEqual(label, 1 if p >= t else 0)

    def test_vectors_score_as_their_files(self):
        vectors = [pelvex_features.read_feature_file(p) for p in self.files]
        self.assertEqual(pelvex.score_vectors(2, vectors), pelvex.score_files(2, self.files))


class Species(unittest.TestCase):
    def test_only_the_lactis_and_pastoris_models_are_not_validated(self):
        self.assertEqual(pelvex.warning(2), "")
        self.assertIn("leave-one-chromosome-out", pelvex.describe(2))
        for species in (1, 3):
            with self.subTest(species=species):
                w = pelvex.warning(species)
                self.assertIn(pelvex.SPECIES[species], w)
                self.assertIn("not validated", w)
                self.assertNotIn("\n", w)
                self.assertIn(w, pelvex.describe(species))

    def test_unvalidated_species_answer_with_the_cerevisiae_model(self):
        v = [[(5 * i + k) % 30 for i in range(534)] + [0.25] * 16 for k in range(3)]
        ref = pelvex.score_vectors(2, v)
        for species in (1, 3):
            self.assertEqual(pelvex.score_vectors(species, v), ref)
            self.assertEqual(pelvex.threshold(species), pelvex.threshold(2))

    def test_bad_species_index_raises(self):
        for bad in (-1, 4, "2", 2.0, True):
            with self.subTest(species=bad):
                with self.assertRaises(ValueError):
                    pelvex.threshold(bad)


@needs_tool
class Sequences(unittest.TestCase):
    def test_missing_letter_gives_a_verdict(self):
        with tempfile.TemporaryDirectory() as d:
            fasta = os.path.join(d, "noc.fa")
            with open(fasta, "w") as f:
                f.write(">noC\n" + "ATTTATGTTTAGTATAAT" * 6 + "\n")
            (path,) = feature_files(fasta, d)
            self.assertTrue(math.isnan(pelvex_features.read_feature_file(path)[542]))
            p = pelvex.score_files(2, [path])[0]
            self.assertTrue(0.0 <= p <= 1.0)
            self.assertIn(pelvex.p2(path), (0, 1))

    def test_builtin_example_with_ars110_is_an_origin(self):
        # SC_1 holds ARS110 on chromosome I (held out of training)
        with tempfile.TemporaryDirectory() as d:
            r = run([TOOL, "features", "--print-example", "-o", os.path.join(d, "ex.fa")])
            self.assertEqual(r.returncode, 0, r.stderr)
            files = feature_files(os.path.join(d, "ex.fa"), d)
            self.assertEqual(pelvex.p2(files[0]), 1)


if __name__ == "__main__":
    unittest.main()


@needs_tool
class EvaluatedByTheProgram(unittest.TestCase):
    """`predict --model features` evaluates the module's own model file in C++; its verdicts and
    probabilities are the module's (`--model module`, what the window asks), record by record
    and window by window, for every species; each run names the evaluator that answered."""

    EXAMPLES = os.path.join(os.path.dirname(os.path.dirname(FIXTURES)), os.pardir, "examples")

    def predict(self, *args):
        r = run([TOOL, "predict", "--package", PACKAGE, "--header", "--model-column", *args])
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        return r.stdout.decode(), r.stderr.decode().splitlines()[0]

    def test_same_answers_as_the_module(self):
        examples = os.path.normpath(self.EXAMPLES)
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        builtin = os.path.join(tmp.name, "example.fa")  # the window's example, SC_1 and SC_2
        with open(builtin, "wb") as f:
            f.write(run([TOOL, "features", "--print-example"]).stdout)
        inputs = [
            [builtin],
            [HELD_OUT],
            [os.path.join(examples, "ars.fa")],
            ["--window", "300", "--step", "50", os.path.join(examples, "chrIII_25001-45000.fa.gz")],
        ]
        for species in range(4):
            for args in inputs:
                with self.subTest(species=species, input=os.path.basename(args[-1])):
                    here, said_here = self.predict("-s", str(species), "--model", "features", *args)
                    module, said_module = self.predict("-s", str(species), "--model", "module",
                                                       *args)
                    self.assertEqual(here, module)
                    self.assertGreater(here.count("\n"), 2)
                    self.assertIn("/models/%s, evaluated by tandrel)"
                                  % pelvex.MODEL_FILES[species], said_here)
                    self.assertIn("(pelvex from ", said_module)

    def test_feature_files_kept_across_batches(self):
        # Batches overlap (one is read while the last is evaluated): the numbering over the run
        # and the bytes of every file are still those of `tandrel features`.
        with tempfile.TemporaryDirectory() as tmp:
            want = os.path.join(tmp, "features")
            r = run([TOOL, "features", "--feature-dir", want, "-o", os.devnull, HELD_OUT])
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            for model in ("features", "sequence"):
                with self.subTest(model=model):
                    got = os.path.join(tmp, model)
                    self.predict("-s", "2", "--model", model, "--batch-size", "5",
                                 "--feature-dir", got, HELD_OUT)
                    names = sorted(os.listdir(want))
                    self.assertEqual(sorted(os.listdir(got)), names)
                    self.assertGreater(len(names), 10)
                    for name in names:
                        with open(os.path.join(want, name), "rb") as a, \
                                open(os.path.join(got, name), "rb") as b:
                            self.assertEqual(a.read(), b.read(), name)


class Provenance(unittest.TestCase):
    """A shipped scan model names the commit it was built from: a clean one (never "-dirty",
    which no one can check out again) that this checkout holds (a commit rewritten after the
    build would leave the file naming a commit that is gone)."""

    BUILT_FROM_A_COMMIT = ("s_cerevisiae_sequence.json", "s_pombe_sequence.json")

    def test_each_names_a_clean_commit_of_this_checkout(self):
        import json
        import re
        import subprocess
        for name in self.BUILT_FROM_A_COMMIT:
            with self.subTest(model=name):
                with open(os.path.join(PACKAGE, "models", name)) as f:
                    version = json.load(f)["provenance"]["code_version"]
                self.assertNotIn("-dirty", version)
                m = re.search(r"git (?:.*-g)?([0-9a-f]{7,40})$", version)
                self.assertIsNotNone(m, version)
                inside = subprocess.run(["git", "-C", PACKAGE, "rev-parse", "--git-dir"],
                                        capture_output=True)
                if inside.returncode != 0:
                    continue  # not a git checkout (an unpacked source release)
                found = subprocess.run(["git", "-C", PACKAGE, "cat-file", "-e",
                                        m.group(1) + "^{commit}"], capture_output=True)
                self.assertEqual(found.returncode, 0, "%s names %s, not a commit here"
                                 % (name, m.group(1)))
