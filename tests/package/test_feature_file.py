"""The feature-file reader of pelvex: what it accepts, and that it rejects every malformed
file with an error naming the file and the line."""

import math
import os
import tempfile
import unittest

from pelvex_test_support import (feature_text, needs_tool, pelvex_features, plain_vector_text,
                                 TOOL, run)

FeatureFileError = pelvex_features.FeatureFileError


def _lines(data):
    return data.decode("ascii").split("\r\n")[:-1]


def _join(lines):
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def _replace_line(data, number, text):
    lines = _lines(data)
    lines[number - 1] = text
    return _join(lines)


class Parse(unittest.TestCase):
    def test_values_come_back_as_written(self):
        v = pelvex_features.parse_feature_text(plain_vector_text(), "f.csv")
        self.assertEqual(len(v), 550)
        self.assertEqual(v[:4], [0, 7, 14, 21])
        self.assertTrue(all(type(x) is int for x in v[:534]))
        self.assertEqual(v[534:538], [0.25, 0.333333, 0.0833333, 1.0])
        self.assertEqual(v[539], 3.33333e-05)
        self.assertTrue(all(math.isnan(x) for x in v[542:546]))

    def test_malformed_files_raise_naming_file_and_line(self):
        good = plain_vector_text()
        lines = _lines(good)
        cases = [
            ("one line short", _join(lines[:-1]), "550 lines"),
            ("one line too many", _join(lines + ["550,0"]), "552 lines"),
            ("trailing empty line", good + b"\r\n", "552 lines"),
            ("LF line ends", ("\n".join(lines) + "\n").encode(), "CR LF"),
            ("no final line end", good[:-2], "CR LF"),
            ("bare CR inside", good.replace(b"\r\n5,", b"\r5,", 1), "line"),
            ("header", _replace_line(good, 1, ",1"), "line 1"),
            ("index gap", _replace_line(good, 6, "5,3"), "line 6"),
            ("index not a number", _replace_line(good, 3, "x,7"), "line 3"),
            ("no comma", _replace_line(good, 3, "17"), "line 3"),
            ("thousandths with a point", _replace_line(good, 2, "0,1.5"), "line 2"),
            ("negative thousandths", _replace_line(good, 2, "0,-1"), "line 2"),
            ("thousandths above 1000", _replace_line(good, 2, "0,1001"), "line 2"),
            ("leading zero", _replace_line(good, 2, "0,016"), "line 2"),
            ("empty value", _replace_line(good, 2, "0,"), "line 2"),
            ("Markov word", _replace_line(good, 536, "534,abc"), "line 536"),
            ("Markov infinity", _replace_line(good, 536, "534,inf"), "line 536"),
            ("Markov above 1", _replace_line(good, 536, "534,1.5"), "line 536"),
            ("Markov with a space", _replace_line(good, 536, "534, 0.5"), "line 536"),
            ("non-ASCII byte", good.replace(b"0,0", b"0,\xc3\xa9", 1), "ASCII"),
            ("empty file", b"", "CR LF"),
        ]
        for what, data, needle in cases:
            with self.subTest(what):
                with self.assertRaises(FeatureFileError) as cm:
                    pelvex_features.parse_feature_text(data, "res9.csv")
                self.assertIn("res9.csv", str(cm.exception))
                self.assertIn(needle, str(cm.exception))

    def test_nan_in_any_case_and_sign_is_a_missing_letter(self):
        for word in ("nan", "-nan", "NaN"):
            with self.subTest(word):
                data = _replace_line(plain_vector_text(), 536, "534," + word)
                self.assertTrue(math.isnan(pelvex_features.parse_feature_text(data)[534]))

    def test_missing_file_raises_os_error(self):
        with tempfile.TemporaryDirectory() as d:
            with self.assertRaises(FileNotFoundError):
                pelvex_features.read_feature_file(os.path.join(d, "res0.csv"))

    @needs_tool
    def test_files_written_by_tandrel_parse(self):
        with tempfile.TemporaryDirectory() as d:
            fasta = os.path.join(d, "in.fa")
            with open(fasta, "w") as f:
                # the second record lacks C: its C row of Markov values is NaN
                f.write(">a\n" + "ACGTTAGGCA" * 8 + "\n>noc\n" + "ATGGTA" * 12 + "\n")
            r = run([TOOL, "features", "--feature-dir", d, "-o", os.path.join(d, "t"), fasta])
            self.assertEqual(r.returncode, 0, r.stderr)
            a = pelvex_features.read_feature_file(os.path.join(d, "res0.csv"))
            noc = pelvex_features.read_feature_file(os.path.join(d, "res1.csv"))
        self.assertFalse(any(math.isnan(x) for x in a))
        # Markov pairs in the order AA AG AC AT GA GG GC GT CA CG CC CT TA TG TC TT
        self.assertEqual([math.isnan(x) for x in noc[534:]], [False] * 8 + [True] * 4 + [False] * 4)


class CheckVector(unittest.TestCase):
    def test_markov_values_are_taken_at_six_digits(self):
        v = [3] * 534 + [1.0 / 3.0] * 15 + [float("nan")]
        out = pelvex_features.check_vector(v)
        self.assertEqual(out[534], 0.333333)
        self.assertTrue(math.isnan(out[549]))
        # the same numbers as the file of that vector gives
        text = feature_text([3] * 534, ["%.6g" % x for x in v[534:]])
        self.assertEqual(out[:549], pelvex_features.parse_feature_text(text)[:549])

    def test_integral_floats_are_accepted_as_thousandths(self):
        out = pelvex_features.check_vector([16.0] * 534 + [0.5] * 16)
        self.assertTrue(all(type(x) is int and x == 16 for x in out[:534]))

    def test_bad_vectors_raise(self):
        cases = [
            ("549 values", [0] * 533 + [0.5] * 16),
            ("unscaled PseKNC value", [0.016] + [0] * 533 + [0.5] * 16),
            ("thousandths above 1000", [1001] + [0] * 533 + [0.5] * 16),
            ("NaN thousandths", [float("nan")] + [0] * 533 + [0.5] * 16),
            ("Markov above 1", [0] * 534 + [2.0] + [0.5] * 15),
            ("Markov infinity", [0] * 534 + [float("inf")] + [0.5] * 15),
            ("text value", [0] * 534 + ["x"] + [0.5] * 15),
            ("not a sequence", 5),
        ]
        for what, v in cases:
            with self.subTest(what):
                with self.assertRaises(FeatureFileError):
                    pelvex_features.check_vector(v)


if __name__ == "__main__":
    unittest.main()
