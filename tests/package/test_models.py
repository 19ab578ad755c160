"""Model files: a broken one fails its own species cleanly and leaves the others working; the
checks of the model file; scores follow the documented formula."""

import ast
import json
import math
import os
import subprocess
import sys
import tempfile
import unittest

from pelvex_test_support import (copy_package, import_pelvex, pelvex_features, pelvex_models,
                                 plain_vector_text, PACKAGE)

SHIPPED = os.path.join(PACKAGE, "models", "s_cerevisiae.json")


def shipped_doc():
    with open(SHIPPED) as f:
        return json.load(f)


class BrokenModelFiles(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.pkg = copy_package(self.tmp.name)
        self.models = os.path.join(self.pkg, "models")
        self.feature_file = os.path.join(self.tmp.name, "res0.csv")
        with open(self.feature_file, "wb") as f:
            f.write(plain_vector_text())

    def tearDown(self):
        self.tmp.cleanup()

    def test_each_broken_file_fails_only_its_species(self):
        # s_pombe: not JSON; k_lactis: missing; p_pastoris: a later format version
        with open(os.path.join(self.models, "s_pombe.json"), "w") as f:
            f.write('{"format_version": 1, "model": [')
        os.remove(os.path.join(self.models, "k_lactis.json"))
        doc = shipped_doc()
        doc.update(format_version=2, species_index=3)
        with open(os.path.join(self.models, "p_pastoris.json"), "w") as f:
            json.dump(doc, f)
        pelvex = import_pelvex(self.pkg)  # the import itself must succeed

        self.assertIn(pelvex.p2(self.feature_file), (0, 1))
        expect = {0: ("s_pombe.json", "not valid JSON"), 1: ("k_lactis.json", "cannot read"),
                  3: ("p_pastoris.json", "format_version 2")}
        calls = {"p": lambda s: getattr(pelvex, "p%d" % s)(self.feature_file),
                 "score_files": lambda s: pelvex.score_files(s, [self.feature_file]),
                 "threshold": pelvex.threshold, "warning": pelvex.warning,
                 "describe": pelvex.describe}
        for species, (file_name, why) in expect.items():
            self.assertIn(file_name, pelvex.model_error(species))
            for call_name, call in calls.items():
                with self.subTest(species=species, call=call_name):
                    with self.assertRaises(pelvex.PelvexError) as cm:
                        call(species)
                    self.assertIn(file_name, str(cm.exception))
                    self.assertIn(why, str(cm.exception))
        self.assertEqual(pelvex.model_error(2), "")

    def test_a_fifo_in_place_of_a_model_does_not_block_the_import(self):
        fifo = os.path.join(self.models, "s_cerevisiae.json")
        os.remove(fifo)
        os.mkfifo(fifo)
        code = ("import sys; sys.path.insert(0, %r); import pelvex; "
                "print(pelvex.model_error(2))" % self.pkg)
        r = subprocess.run([sys.executable, "-B", "-c", code], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("not a regular file", r.stdout.decode())

    def test_describe_main_reports_a_broken_model_with_exit_status_3(self):
        with open(os.path.join(self.models, "s_cerevisiae.json"), "w") as f:
            f.write("")
        r = subprocess.run([sys.executable, "-B", os.path.join(self.pkg, "pelvex.py"),
                            "describe"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=60)
        self.assertEqual(r.returncode, 3)
        out = r.stdout.decode()
        self.assertIn("Saccharomyces cerevisiae (p2): unusable", out)
        self.assertIn("Kluyveromyces lactis (p1)", out)  # the others are still listed


class ModelChecks(unittest.TestCase):
    def check_rejected(self, doc, needle, index=2):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "m.json")
            with open(path, "w") as f:
                f.write(json.dumps(doc) if not isinstance(doc, str) else doc)
            with self.assertRaises(pelvex_models.ModelError) as cm:
                pelvex_models.load_model(path, index)
        self.assertIn(needle, str(cm.exception))

    def test_invalid_documents_are_rejected(self):
        def changed(path, value):
            doc = shipped_doc()
            obj = doc
            for key in path[:-1]:
                obj = obj[key]
            if value is KeyError:
                del obj[path[-1]]
            else:
                obj[path[-1]] = value
            return doc

        cases = [
            ("truncated", json.dumps(shipped_doc())[:-20], "not valid JSON"),
            ("top level a list", "[]", "lacks"),
            ("no threshold", changed(["threshold"], KeyError), "threshold"),
            ("threshold 1.5", changed(["threshold"], 1.5), "outside"),
            ("coef too short", changed(["model", "coef"], [0.0] * 549), "coef"),
            ("NaN weight", changed(["model", "intercept"], float("nan")), "intercept"),
            ("text weight", changed(["model", "intercept"], "1"), "intercept"),
            ("zero scale", changed(["model", "scale"], [0.0] * 550), "scale"),
            # Finite numbers whose folded constant overflows (fsum raised OverflowError, which
            # broke the import for every species).
            ("extreme means", changed(["model", "mean"], [1.7e308] * 550), "too large"),
            ("extreme weights", changed(["model", "coef"], [1e308, -1e308] * 275), "too large"),
            ("tiny scales", changed(["model", "scale"], [1e-320] * 550), "too large"),
            ("unknown transform", changed(["model", "transform", "pseknc"], "sqrt"), "transform"),
            ("unknown kind", changed(["model", "kind"], "forest"), "kind"),
            ("unknown calibration", changed(["calibration", "kind"], "isotonic"), "calibration"),
            ("validated yet warning", changed(["warning"], "warning: x"), "warning"),
            ("validated is a number", changed(["validated"], 1), "validated"),
            ("other species", changed(["species_index"], 0), "species 0"),
        ]
        for what, doc, needle in cases:
            with self.subTest(what):
                self.check_rejected(doc, needle)

    def test_probability_follows_the_documented_formula(self):
        doc = shipped_doc()
        m = pelvex_models.Model(doc, "shipped")
        v = pelvex_features.parse_feature_text(plain_vector_text())
        md = doc["model"]
        g = math.log1p
        s = md["intercept"]
        for i, x in enumerate(v):
            if x != x:
                x = md["markov_fill"][i - 534]
            s += md["coef"][i] * (g(x) - md["mean"][i]) / md["scale"][i]
        a, b = doc["calibration"]["a"], doc["calibration"]["b"]
        self.assertAlmostEqual(m.probability(v), 1.0 / (1.0 + math.exp(-(a * s + b))), places=12)

    def test_extreme_scores_give_probabilities_without_overflow(self):
        doc = shipped_doc()
        for intercept, expected in ((1e6, 1.0), (-1e6, 0.0)):
            doc["model"]["intercept"] = intercept
            m = pelvex_models.Model(doc, "x")
            self.assertEqual(m.probability([0] * 534 + [0.25] * 16), expected)


class ModuleGraph(unittest.TestCase):
    """The package's modules import each other without a cycle (counting imports inside
    functions), so each loads alone, in any order, in the embedded interpreter."""

    def imports(self):
        names = sorted(n[:-3] for n in os.listdir(PACKAGE) if n.endswith(".py"))
        graph = {}
        for name in names:
            with open(os.path.join(PACKAGE, name + ".py"), encoding="utf-8") as f:
                tree = ast.parse(f.read())
            found = set()
            for node in ast.walk(tree):
                if isinstance(node, ast.Import):
                    found.update(a.name for a in node.names)
                elif isinstance(node, ast.ImportFrom) and node.level == 0:
                    found.add(node.module)
            graph[name] = sorted(found & set(names))
        return graph

    def test_no_import_cycle(self):
        graph = self.imports()
        done, path = set(), []

        def visit(name):
            if name in path:
                self.fail("import cycle: " + " -> ".join(path[path.index(name):] + [name]))
            if name in done:
                return
            path.append(name)
            for dep in graph[name]:
                visit(dep)
            path.pop()
            done.add(name)
        for name in graph:
            visit(name)

    def test_the_shared_module_imports_no_model_kind(self):
        self.assertEqual(self.imports()["pelvex_model_file"], ["pelvex_domain"])

    def test_each_module_imports_alone_in_a_fresh_interpreter(self):
        for name in self.imports():
            with self.subTest(name):
                r = subprocess.run([sys.executable, "-B", "-I", "-c",
                                    "import sys; sys.path.insert(0, sys.argv[1]); import " + name,
                                    PACKAGE], capture_output=True, text=True, timeout=60)
                self.assertEqual(r.returncode, 0, r.stderr)


if __name__ == "__main__":
    unittest.main()
