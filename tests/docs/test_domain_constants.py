"""The domain constants are defined once (src/base/domain.json): the C++ header and the
Python module written from it are current, and the guide and the README quote them."""

import html
import json
import os
import re
import subprocess
import sys
import unittest

ROOT = os.environ.get("TANDREL_SOURCE_DIR") or os.path.dirname(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def read(*parts):
    with open(os.path.join(ROOT, *parts), encoding="utf-8") as f:
        return f.read()


DOMAIN = json.loads(read("src", "base", "domain.json"))


class GeneratedFiles(unittest.TestCase):
    def test_header_and_module_are_current(self):
        proc = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "generate_domain.py"),
                               "--check"], capture_output=True, text=True)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)

    def test_module_holds_the_definition_and_the_project_version(self):
        sys.path.insert(0, os.path.join(ROOT, "package"))
        import pelvex_domain
        self.assertEqual(pelvex_domain.FEATURE_COUNT, DOMAIN["feature_count"])
        self.assertEqual(pelvex_domain.MIN_SEQUENCE_LENGTH, DOMAIN["min_sequence_length"])
        self.assertEqual(pelvex_domain.SPECIES, tuple(s["name"] for s in DOMAIN["species"]))
        self.assertEqual(pelvex_domain.feature_file_name(12), "res12.csv")
        self.assertEqual(pelvex_domain.MODEL_FILE_MAX_BYTES, DOMAIN["model_file_max_bytes"])
        self.assertEqual(pelvex_domain.SEQUENCE_MODEL_FILES[2],
                         "s_cerevisiae" + DOMAIN["sequence_model_suffix"])
        self.assertEqual(pelvex_domain.FEATURE_MODEL_FORMAT_VERSIONS,
                         tuple(DOMAIN["feature_model_format_versions"]))
        self.assertEqual(pelvex_domain.SEQUENCE_MODEL_FORMAT_VERSION,
                         DOMAIN["sequence_model_format_version"])
        expected = os.environ.get("TANDREL_PROJECT_VERSION")
        if expected:
            self.assertEqual(pelvex_domain.VERSION, expected)


class Texts(unittest.TestCase):
    """Each quoted number or name in the user's texts is the defined one."""

    def texts(self):
        return {"docs/index.html": html.unescape(read("docs", "index.html")),
                "README.md": read("README.md")}

    def test_feature_counts(self):
        for name, text in self.texts().items():
            found = re.findall(r"\b(\d+) (?:exactly reproducible )?(?:numbers|features|feature values)\b",
                               text)
            self.assertTrue(found, name)
            for n in found:
                self.assertEqual(int(n), DOMAIN["feature_count"], name)

    def test_minimum_length(self):
        patterns = [r"at least (\d+) bases", r"shorter than (\d+) bases", r"less than (\d+)\b",
                    r"bases \((\d+) or more\)", r"\(W ≥ (\d+)\)"]
        for name, text in self.texts().items():
            found = [n for p in patterns for n in re.findall(p, text)]
            self.assertTrue(found, name)
            for n in found:
                self.assertEqual(int(n), DOMAIN["min_sequence_length"], name)

    def test_guide_species_table_and_model_files(self):
        guide = html.unescape(read("docs", "index.html"))
        rows = re.findall(r'<tr><td class="num">(\d)</td><td>([^<]+)</td><td><i>([^<]+)</i>', guide)
        self.assertEqual([(int(k), a, b) for k, a, b in rows],
                         [(k, s["list_name"], s["name"]) for k, s in enumerate(DOMAIN["species"])])
        for s in DOMAIN["species"]:
            self.assertIn(s["model_stem"] + ".json", guide)

    def test_model_format_page_quotes_the_model_file_rules(self):
        page = read("docs", "model_format.md")
        self.assertIn("files above %d MB are refused" % (DOMAIN["model_file_max_bytes"] >> 20),
                      page)
        self.assertIn("<stem>" + DOMAIN["sequence_model_suffix"], page)
        self.assertIn("this pelvex reads %s" % " and ".join(
            map(str, DOMAIN["feature_model_format_versions"])), page)

    def test_guide_layout_boundary_and_feature_files(self):
        guide = html.unescape(read("docs", "index.html"))
        p, n = DOMAIN["pseknc_value_count"], DOMAIN["feature_count"]
        self.assertIn("%d–%d</td><td>f%d–f%d" % (p, n - 1, p + 1, n), guide)
        self.assertIn(DOMAIN["feature_file_prefix"] + "0" + DOMAIN["feature_file_suffix"], guide)


if __name__ == "__main__":
    unittest.main()
