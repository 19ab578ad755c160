"""The sequence model: its features and probability in Python (pelvex) and in the program
(`tandrel sequence-features`, the C++ evaluator) agree to the bit; model files are checked;
one broken file never takes the other species down."""

import json
import os
import random
import subprocess
import sys
import tempfile
import unittest

from pelvex_test_support import FIXTURES, PACKAGE, TOOL, copy_package, import_pelvex, needs_tool

import pelvex_models  # noqa: E402
import pelvex_sequence  # noqa: E402

MODEL = os.path.join(FIXTURES, "sequence_model.json")
SHIPPED = os.path.join(PACKAGE, "models", "s_cerevisiae_sequence.json")
ISLAND = os.path.join(FIXTURES, "island_model.json")
SHIPPED_ISLAND = os.path.join(PACKAGE, "models", "s_pombe_sequence.json")
TREES = os.path.join(FIXTURES, "tree_context_model.json")
_RC = str.maketrans("ACGT", "TGCA")


def rc(s):
    return s.translate(_RC)[::-1]


def table():
    """Windows that reach every branch: the core on either strand, near the ends (clipped
    flanks), none at all, homopolymers, plus random windows of several lengths."""
    core = "ATTTATGTTTA"
    rng = random.Random(7)
    rows = [
        ("core_forward_middle", "GC" * 70 + core + "GCGC" * 37),
        ("core_reverse_middle", rc("GC" * 70 + core + "GCGC" * 37)),
        ("core_at_left_end", core + "A" * 20 + "GCGTC" * 50),
        ("core_at_right_end", "GCGTC" * 50 + "T" * 20 + core),
        ("no_at_at_all", "GC" * 150),
        ("poly_a", "A" * 300),
        ("poly_t", "T" * 300),
        ("two_cores", core + "C" * 100 + rc(core) + "G" * 100),
        ("shortest", "ACGT" * 14),
    ]
    for i in range(40):
        n = rng.choice((55, 120, 300, 301, 500))
        at = rng.choice((0.5, 0.62, 0.75))
        rows.append(("random_%d" % i, "".join(
            rng.choice("AT") if rng.random() < at else rng.choice("CG") for _ in range(n))))
    with open(os.path.join(FIXTURES, "scer_chrI_heldout.fa")) as f:
        name = None
        for line in f:
            line = line.strip()
            if line.startswith(">"):
                name = line[1:]
            elif name:
                rows.append((name, line))
                name = None
    return rows


def run_dump(definition, records, extra=()):
    with tempfile.TemporaryDirectory() as tmp:
        fa = os.path.join(tmp, "in.fa")
        with open(fa, "w") as f:
            for name, seq in records:
                f.write(">%s\n%s\n" % (name, seq))
        return subprocess.run([TOOL, "sequence-features", "--definition", definition,
                               *extra, fa], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True)


def dump_with_probability(path, m, rows):
    """The program's features of `rows` and its probabilities (the dump's last column)."""
    proc = run_dump(path, rows, ["--probability"])
    assert proc.returncode == 0, proc.stderr
    header, values = parse(proc.stdout)
    return header, [(v[:-1], v[-1]) for v in values]


def parse(stdout):
    lines = stdout.splitlines()
    return lines[0].split(","), [[float(x) for x in l.split(",")[1:]] for l in lines[1:]]


class SameNumbersInBothLanguages(unittest.TestCase):
    @needs_tool
    def test_features_and_probability_are_bit_identical(self):
        models = [MODEL, ISLAND, TREES] + [p for p in (SHIPPED, SHIPPED_ISLAND)
                                           if os.path.exists(p)]
        rows = table()
        for path in models:
            with self.subTest(model=os.path.basename(path)):
                with open(path) as f:
                    m = pelvex_sequence.SequenceModel(json.load(f), path)
                header, values = dump_with_probability(path, m, rows)
                self.assertEqual(header[1:-1], list(m.definition.names))
                self.assertEqual(len(values), len(rows))
                for (name, seq), (got, p) in zip(rows, values):
                    want = pelvex_sequence.sequence_features(seq, m.definition)
                    self.assertEqual(got, want, name)
                    if p is not None:
                        self.assertEqual(p, m.probability(seq), name)

    @needs_tool
    def test_windows_of_a_genome_are_its_slices(self):
        seq = table()[-1][1] + table()[-2][1]
        proc = run_dump(MODEL, [("chrX some description", seq)], ["--window", "120",
                                                                   "--step", "37"])
        self.assertEqual(proc.returncode, 0, proc.stderr)
        names = [l.split(",")[0] for l in proc.stdout.splitlines()[1:]]
        starts = list(range(0, len(seq) - 120 + 1, 37))
        # Regions as samtools writes them: 1-based, end included.
        self.assertEqual(names, ["chrX:%d-%d" % (s + 1, s + 120) for s in starts])
        _, values = parse(proc.stdout)
        with open(MODEL) as f:
            d = pelvex_sequence.SequenceModel(json.load(f), MODEL).definition
        for s, got in zip(starts, values):
            self.assertEqual(got, pelvex_sequence.sequence_features(seq[s:s + 120], d))


class Features(unittest.TestCase):
    def setUp(self):
        with open(MODEL) as f:
            self.m = pelvex_sequence.SequenceModel(json.load(f), MODEL)
        self.d = self.m.definition

    def test_a_window_and_its_reverse_complement_look_the_same(self):
        # Flanks are read on the strand of the best ACS match, so the strand a window is
        # given on must not matter. (The designed rows of the table repeat themselves, so
        # their best match can tie; random and genomic windows have a unique one.)
        for name, seq in table()[9:]:
            f, r = (pelvex_sequence.sequence_features(s, self.d) for s in (seq, rc(seq)))
            with self.subTest(name):
                self.assertEqual(f, r)

    def test_core_counts_and_b_side_orientation(self):
        core = "ATTTATGTTTA"  # exact core, T-rich strand
        # B side: 3' of the T-rich strand; here T-rich, on the reverse strand A-rich.
        # A short spacer keeps the tract out of the matrix window of the best match.
        seq = "GC" * 60 + "CAG" + core + "GTAG" + "T" * 12 + "GC" * 60
        names = pelvex_sequence.FEATURE_NAMES
        for strand, s in (("+", seq), ("-", rc(seq))):
            with self.subTest(strand=strand):
                x = dict(zip(names, pelvex_sequence.sequence_features(s, self.d)))
                self.assertEqual(x["core_exact"], 1.0)
                self.assertGreaterEqual(x["core_near"], 1.0)
                self.assertEqual(x["b_longest_tract"], 12.0)  # the tract after the core
                self.assertGreater(x["b_skew"], 0.0)              # T-rich on the ACS strand
                self.assertEqual(x["c_longest_tract"], 0.0)

    def test_bad_windows_are_refused(self):
        for seq in ("ACGN" * 20, "A" * 5, "acgt" * 20):
            with self.subTest(seq=seq[:8]), self.assertRaises(ValueError):
                pelvex_sequence.sequence_features(seq, self.d)


class IslandFeatures(unittest.TestCase):
    def setUp(self):
        with open(ISLAND) as f:
            self.d = pelvex_sequence.SequenceModel(json.load(f), ISLAND).definition

    def features(self, seq):
        return dict(zip(self.d.names, pelvex_sequence.sequence_features(seq, self.d)))

    def test_counts_runs_and_profile_of_a_designed_window(self):
        # 100 bases: 40 GC, a 20-base A/T stretch (A8 T6 A6 -> tracts of 8 and 6 and one
        # A/T run of 20), 40 GC. Profile widths 50 and 100 (the whole window).
        seq = "GC" * 20 + "A" * 8 + "T" * 6 + "A" * 6 + "GC" * 20
        x = self.features(seq)
        self.assertEqual(x["window_at"], 0.2)
        self.assertEqual(x["short_max_at"], 20 / 50)
        self.assertEqual(x["short_min_at"], 10 / 50)  # every 50-base sub-window reaches it
        self.assertEqual(x["long_max_at"], 0.2)    # one sub-window: the window itself
        self.assertEqual(x["short_max_asymmetry"], 8 / 50)  # A14 T6 in bases 10..59
        self.assertEqual(x["window_asymmetry"], 8 / 20)
        self.assertEqual(x["longest_tract"], 8.0)
        self.assertEqual(x["tract_share"], 20 / 100)
        self.assertEqual(x["longest_at_run"], 20.0)
        self.assertEqual(x["at_run_share"], 0.2)
        self.assertEqual(x["at_runs_per_kb"], 10.0)

    def test_runs_at_the_window_ends_count(self):
        x = self.features("A" * 30 + "GC" * 20 + "T" * 12)
        self.assertEqual(x["longest_tract"], 30.0)
        self.assertEqual(x["tract_share"], 42 / 82)
        self.assertEqual(x["at_runs_per_kb"], 2 * 1000 / 82)
        x = self.features("TA" * 40)  # alternating: one A/T run, no tract
        self.assertEqual((x["longest_tract"], x["longest_at_run"], x["window_asymmetry"]),
                         (1.0, 80.0, 0.0))

    def test_a_window_and_its_reverse_complement_look_the_same(self):
        for name, seq in table():
            with self.subTest(name):
                self.assertEqual(self.features(seq), self.features(rc(seq)))

    def test_bad_windows_are_refused(self):
        for seq in ("ACGN" * 20, "", "acgt" * 20):
            with self.subTest(seq=seq[:8]), self.assertRaises(ValueError):
                pelvex_sequence.sequence_features(seq, self.d)

    def test_both_readers_refuse_broken_island_definitions(self):
        def edit(fn):
            with open(ISLAND) as f:
                d = json.load(f)
            fn(d["features"])
            return d
        broken = [
            ("unknown family", edit(lambda f: f.update(family="at_islands"))),
            ("motif names in an island file", edit(lambda f: f.update(
                names=list(pelvex_sequence.FEATURE_NAMES)))),
            ("profile width 0", edit(lambda f: f.update(profile_short=0))),
            ("no at_run_min", edit(lambda f: f.pop("at_run_min"))),
            ("tract_min not whole", edit(lambda f: f.update(tract_min=6.5))),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            for what, doc in broken:
                path = os.path.join(tmp, "m.json")
                with open(path, "w") as f:
                    json.dump(doc, f)
                with self.subTest(what), self.assertRaises(pelvex_models.ModelError):
                    pelvex_models.load_model(path, 0, "sequence")
                if TOOL:
                    proc = run_dump(path, [("w", "ACGT" * 20)], ["--probability"])
                    with self.subTest(what, reader="program"):
                        self.assertEqual(proc.returncode, 2)
                        self.assertIn(path, proc.stderr)


class ModelFiles(unittest.TestCase):
    def doc(self):
        with open(MODEL) as f:
            return json.load(f)

    def broken_documents(self):
        def edit(fn):
            d = self.doc()
            fn(d)
            return d
        return [
            ("wrong version", edit(lambda d: d.update(format_version=4))),
            ("version 3 without its context key", edit(lambda d: d.update(format_version=3))),
            ("feature kind in a sequence file", edit(lambda d: d.update(kind="features"))),
            ("feature names of another version",
             edit(lambda d: d["features"]["names"].reverse())),
            ("coefficient missing", edit(lambda d: d["classifier"]["coef"].pop())),
            ("zero scale", edit(lambda d: d["transform"]["scale"].__setitem__(3, 0.0))),
            ("matrix row of three", edit(lambda d: d["features"]["acs_pwm"]["log_odds"][0].pop())),
            ("core not IUPAC", edit(lambda d: d["features"].update(acs_core="WTTTAXRTTTW"))),
            ("threshold 1", edit(lambda d: d.update(threshold=1.0))),
            ("warning while validated", edit(lambda d: d.update(warning="warning: x"))),
            ("no window", edit(lambda d: d.pop("window"))),
            ("no composition key", edit(lambda d: d.pop("composition"))),
            ("composition block",
             edit(lambda d: d.update(composition={"transform": "log1p",
                                                  "markov_fill": [0.25] * 16}))),
        ]

    def test_both_readers_refuse_the_same_broken_files(self):
        with tempfile.TemporaryDirectory() as tmp:
            for what, doc in self.broken_documents():
                path = os.path.join(tmp, "m.json")
                with open(path, "w") as f:
                    json.dump(doc, f)
                with self.subTest(what), self.assertRaises(pelvex_models.ModelError):
                    pelvex_models.load_model(path, 2, "sequence")
                if TOOL:
                    proc = run_dump(path, [("w", "ACGT" * 20)], ["--probability"])
                    with self.subTest(what, reader="program"):
                        self.assertEqual(proc.returncode, 2)
                        self.assertIn(path, proc.stderr)

    def test_a_composition_block_is_refused_by_name(self):
        # Sequence models read the DNA only; a file asking for the feature-file values must
        # not load with them silently dropped, in either reader.
        doc = self.doc()
        doc["composition"] = {"transform": "log1p", "markov_fill": [0.25] * 16}
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "m.json")
            with open(path, "w") as f:
                json.dump(doc, f)
            with self.assertRaises(pelvex_models.ModelError) as cm:
                pelvex_models.load_model(path, 2, "sequence")
            if TOOL:
                proc = run_dump(path, [("w", "ACGT" * 20)], ["--probability"])
                self.assertIn("composition must be null", proc.stderr)
        self.assertIn(path, str(cm.exception))
        self.assertIn("composition must be null", str(cm.exception))


class TreesContextAndEnds(unittest.TestCase):
    """Tree ensembles, the window's context and the rule on chromosome ends."""

    def doc(self):
        with open(TREES) as f:
            return json.load(f)

    def model(self):
        return pelvex_sequence.SequenceModel(self.doc(), TREES)

    @needs_tool
    def test_windows_of_a_record_score_the_same_in_both_languages(self):
        # Windows every 50 bases of one record: the context of each reaches its neighbours
        # and is cut at the record's ends.
        seq = "".join(s for _, s in table()[9:])
        proc = run_dump(TREES, [("chrX", seq)], ["--window", "300", "--step", "50",
                                                 "--probability"])
        self.assertEqual(proc.returncode, 0, proc.stderr)
        _, values = parse(proc.stdout)
        m = self.model()
        starts = range(0, len(seq) - 300 + 1, 50)
        self.assertEqual(len(values), len(starts))
        probs = set()
        for s, row in zip(starts, values):
            p = m.probability_in_record(seq, s, 300)
            self.assertEqual(row[-1], p, s)
            probs.add(p)
        self.assertGreater(len(probs), 3)  # the table reaches several leaves

    @needs_tool
    def test_inner_node_values_change_no_score_in_either_reader(self):
        # The shipped trees keep their inner values; a file written before they were kept
        # holds 0 there. Both readers score the table's windows to the same bits from both.
        with open(SHIPPED) as f:
            doc = json.load(f)
        inner = [v for t in doc["classifier"]["trees"] for v, l in zip(t["value"], t["left"])
                 if l >= 0]
        self.assertTrue(any(v != 0.0 for v in inner))
        for t in doc["classifier"]["trees"]:
            t["value"] = [0.0 if l >= 0 else v for v, l in zip(t["value"], t["left"])]
        rows = table()
        with tempfile.TemporaryDirectory() as tmp:
            older = os.path.join(tmp, "older.json")
            with open(older, "w") as f:
                json.dump(doc, f)
            scores = []
            for path in (SHIPPED, older):
                with open(path) as f:
                    m = pelvex_sequence.SequenceModel(json.load(f), path)
                _, values = dump_with_probability(path, m, rows)
                scores.append(([m.probability(seq) for _, seq in rows], [p for _, p in values]))
        self.assertEqual(scores[0], scores[1])
        self.assertEqual(scores[0][0], scores[0][1])

    def test_trees_add_their_leaves_to_the_baseline(self):
        m = self.model()
        gc, at = "GC" * 150, "AT" * 150
        # window_at 0 (tree 1 left: -0.5); context = window (tree 2 left: -0.125; tree 3:
        # context at 0 <= 0.62, longest_at_run 0 <= 12: -0.3).
        self.assertEqual(m.score(gc), -0.2 + -0.5 + -0.125 + -0.3)
        # A/T only: tree 1 right, context at 1 > 0.55 (1.0); run 300 > 15 (0.375); 0.45.
        self.assertEqual(m.score(at), -0.2 + 1.0 + 0.375 + 0.45)
        # The same A/T window inside G/C: its context (700 bases) is mostly G/C, so tree 1
        # gives 0.25 and tree 3 reaches the window's own A/T run (0.1).
        rec = gc + at + gc
        self.assertEqual(m.score_in_record(rec, 300, 300), -0.2 + 0.25 + 0.375 + 0.1)

    def test_context_is_cut_at_record_ends_and_other_letters(self):
        rec = "A" * 50 + "N" + "C" * 120 + "G" * 300 + "T" * 80 + "R" + "A" * 400
        cases = [  # (start, width, flank, expected context)
            (171, 300, 200, "C" * 120 + "G" * 300 + "T" * 80),   # cut at N and R
            (171, 300, 10, "C" * 10 + "G" * 300 + "T" * 10),     # flank only
            (0, 50, 200, "A" * 50),                               # record start and N
            (len(rec) - 100, 100, 500, "A" * 400),                # record end and R
        ]
        for start, width, flank, want in cases:
            with self.subTest(start=start, flank=flank):
                self.assertEqual(pelvex_sequence.context_of(rec, start, width, flank), want)

    def test_end_rule_lowers_only_windows_near_a_chromosome_end(self):
        m = self.model()
        rng = random.Random(3)
        rec = "".join(rng.choice("AACGTT") for _ in range(4000))
        for start in (0, 200, 349, 350, 2000, 3350, 3351, 3700):
            centre = start + 150
            near = min(centre, len(rec) - centre) < 500
            plain = m.score_in_record(rec, start, 300)
            with self.subTest(start=start):
                self.assertEqual(m.score_in_record(rec, start, 300, chromosome_ends=True),
                                 plain - 1.5 if near else plain)
                self.assertEqual(m.probability_in_record(rec, start, 300),
                                 m._calibrated(plain))

    def test_which_records_have_chromosome_ends(self):
        rng = random.Random(5)
        body = "".join(rng.choice("ACGT") for _ in range(5000))
        telomere = "CCCACACACCCACACCACACCCACACACC"
        cases = [
            ("telomeric repeat at the left end", telomere + body, True),
            ("telomeric repeat at the right end", body + rc(telomere), True),
            ("repeat 900 bases in", body[:900] + telomere + body, True),
            ("repeat beyond 1000 bases", body[:1200] + telomere + body, False),
            ("chromosome-sized", body * 20, True),
            ("draft contig", body, False),
            ("poly(A) end", "A" * 60 + body, False),
            ("A/C run poor in C", "AAAC" * 10 + body, False),
        ]
        for what, rec, want in cases:
            with self.subTest(what):
                self.assertEqual(pelvex_sequence.has_chromosome_ends(rec, 100000), want)

    def test_both_readers_refuse_broken_tree_files(self):
        def edit(fn):
            d = self.doc()
            fn(d)
            return d
        t0 = lambda d: d["classifier"]["trees"][0]  # noqa: E731
        broken = [
            ("child before its parent", edit(lambda d: t0(d)["left"].__setitem__(2, 1))),
            ("input beyond the features", edit(lambda d: t0(d)["feature"].__setitem__(0, 24))),
            ("arrays of unequal length", edit(lambda d: t0(d)["value"].pop())),
            ("a transform for trees", edit(lambda d: d.update(transform={"kind": "standardise"}))),
            ("no trees", edit(lambda d: d["classifier"].update(trees=[]))),
            ("trees in version 2", edit(lambda d: d.update(format_version=2))),
            ("context flank 0", edit(lambda d: d["context"].update(flank=0))),
            ("end rule without its length", edit(lambda d: d["chromosome_ends"].pop("min_length"))),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            for what, doc in broken:
                path = os.path.join(tmp, "m.json")
                with open(path, "w") as f:
                    json.dump(doc, f)
                with self.subTest(what), self.assertRaises(pelvex_models.ModelError):
                    pelvex_models.load_model(path, 0, "sequence")
                if TOOL:
                    proc = run_dump(path, [("w", "ACGT" * 20)], ["--probability"])
                    with self.subTest(what, reader="program"):
                        self.assertEqual(proc.returncode, 2, proc.stderr)
                        self.assertIn(path, proc.stderr)


class ScanOfChromosomeEnds(unittest.TestCase):
    """`tandrel scan` applies the end rule of the shipped S. cerevisiae model only to records
    that are chromosomes, names them, and `--no-ends` turns it off."""

    @needs_tool
    def test_only_telomeric_records_have_their_ends_lowered(self):
        with open(SHIPPED) as f:
            rule = json.load(f).get("chromosome_ends")
        if not rule:
            self.skipTest("the shipped model has no end rule")
        rng = random.Random(11)
        body = "".join(rng.choice("AATTCG") for _ in range(12000))
        telomere = "CCCACACACCCACACCACACCCACACACC" * 3
        records = [("chrA", telomere + body), ("contig7", body[::-1])]
        with tempfile.TemporaryDirectory() as tmp:
            fa = os.path.join(tmp, "g.fa")
            with open(fa, "w") as f:
                for name, seq in records:
                    f.write(">%s\n%s\n" % (name, seq))
            runs = {}
            for tag, extra in (("ends", []), ("no_ends", ["--no-ends"])):
                prefix = os.path.join(tmp, tag)
                r = subprocess.run([TOOL, "scan", "-s", "2", "--threads", "2", "-o", prefix,
                                    *extra, fa], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True)
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(prefix + ".json") as f:
                    d = json.load(f)
                with open(prefix + ".bedgraph") as f:
                    track = [l.split("\t") for l in f.read().splitlines()]
                runs[tag] = (d, {(c, int(a)): float(v) for c, a, _, v in track}, r.stderr)
        self.assertEqual(runs["ends"][0]["chromosome_ends"], ["chrA"])
        self.assertIn("chromosome ends", runs["ends"][2])
        self.assertIsNone(runs["no_ends"][0]["chromosome_ends"])
        lowered = 0
        for (chrom, start), v in runs["no_ends"][1].items():
            centre = start - 125 + 150  # the track shows each window's central step
            n = len(dict(records)[chrom])
            near = chrom == "chrA" and min(centre, n - centre) < rule["distance"]
            with_ends = runs["ends"][1][(chrom, start)]
            if near:
                self.assertLessEqual(with_ends, v)
                lowered += with_ends < v
            else:
                self.assertEqual(with_ends, v)
        self.assertGreater(lowered, 0)


class Package(unittest.TestCase):
    def test_a_species_without_a_sequence_model_says_so(self):
        with tempfile.TemporaryDirectory() as tmp:
            pkg = copy_package(tmp)
            for name in os.listdir(os.path.join(pkg, "models")):
                if name.endswith("_sequence.json"):
                    os.remove(os.path.join(pkg, "models", name))
            pelvex = import_pelvex(pkg)
            self.assertFalse(pelvex.has_sequence_model(2))
            with self.assertRaises(pelvex.PelvexError):
                pelvex.score_sequences(2, ["ACGT" * 20])
            self.assertIn("no sequence model", pelvex.describe(2))
            self.assertEqual(pelvex.sequence_model_error(2), "")

    def test_sequence_model_in_package_scores_and_describes(self):
        with tempfile.TemporaryDirectory() as tmp:
            pkg = copy_package(tmp)
            os.replace(MODEL_COPY(tmp), os.path.join(pkg, "models", "s_cerevisiae_sequence.json"))
            pelvex = import_pelvex(pkg)
            self.assertTrue(pelvex.has_sequence_model(2))
            with open(MODEL) as f:
                m = pelvex_sequence.SequenceModel(json.load(f), MODEL)
            seqs = [s for _, s in table()[:6]]
            self.assertEqual(pelvex.score_sequences(2, [s.lower() for s in seqs]),
                             [m.probability(s) for s in seqs])
            self.assertEqual(pelvex.sequence_threshold(2), m.threshold)
            text = pelvex.describe(2)
            self.assertIn("sequence model", text)
            self.assertIn("feature-file model", text)
            with self.assertRaisesRegex(ValueError, "sequence 1"):
                pelvex.score_sequences(2, ["ACGT" * 20, "ACGN" * 20])

    def test_deeply_nested_file_leaves_the_other_species_working(self):
        # json recurses per level: 100,000 levels must become this file's error only.
        for name in ("s_pombe.json", "k_lactis_sequence.json"):
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                pkg = copy_package(tmp)
                with open(os.path.join(pkg, "models", name), "w") as f:
                    f.write("[" * 100000 + "]" * 100000)
                proc = subprocess.run(
                    [sys.executable, "-c",
                     "import sys; sys.path.insert(0, sys.argv[1]); import pelvex; "
                     "print(pelvex.threshold(2)); print(pelvex.model_error(0) or "
                     "pelvex.sequence_model_error(1))", pkg],
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                lines = proc.stdout.splitlines()
                self.assertGreater(float(lines[0]), 0.0)
                self.assertIn(name, lines[1])
                self.assertIn("nested too deeply", lines[1])


def MODEL_COPY(tmp):
    path = os.path.join(tmp, "fixture_model.json")
    with open(MODEL) as f, open(path, "w") as g:
        g.write(f.read())
    return path


if __name__ == "__main__":
    unittest.main()
