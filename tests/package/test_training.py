"""Training a model on a tiny fixture, directly and through `tandrel train`: the same bytes
every time, a model the predictor loads, and clear failures for bad input; `tandrel models`
lists what the predictor would use."""

import json
import os
import shutil
import sys
import tempfile
import unittest

from pelvex_test_support import (FIXTURES, PACKAGE, SOURCE_DIR, TOOL, TOOLS, TRAIN_MODEL,
                                 copy_package, import_pelvex, needs_tool, pelvex_models, run)

sys.path.insert(0, TOOLS)
from training import settings  # noqa: E402

ORIGINS = os.path.join(FIXTURES, "train_origins.fa")
BACKGROUND = os.path.join(FIXTURES, "train_background.fa")
ENV = dict(os.environ, SOURCE_DATE_EPOCH="1700000000")


def read_fasta(path):
    records, name = [], None
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line.startswith(">"):
                records.append([line[1:], ""])
            elif line:
                records[-1][1] += line
    return records


def read(path):
    with open(path, "rb") as f:
        return f.read()


@needs_tool
class TrainTool(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.d = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def train_with_tool(self, name, *extra):
        out = os.path.join(self.d, name + ".json")
        r = run([sys.executable, "-B", TRAIN_MODEL, "--tandrel", TOOL,
                 "--species", "1", "--positives", ORIGINS, "--negatives", BACKGROUND,
                 "--output", out, "--report", os.path.join(self.d, name + "_report")] +
                list(extra), env=ENV)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        return out

    def test_training_twice_gives_the_same_bytes_and_a_usable_model(self):
        first = self.train_with_tool("a")
        second = self.train_with_tool("b")
        self.assertEqual(read(first), read(second))
        self.assertEqual(read(os.path.join(self.d, "a_sequence.json")),
                         read(os.path.join(self.d, "b_sequence.json")))
        self.assertEqual(read(os.path.join(self.d, "a_report", "report.md")),
                         read(os.path.join(self.d, "b_report", "report.md")))
        for png in ("roc.png", "pr.png"):
            self.assertEqual(read(os.path.join(self.d, "a_report", png)),
                             read(os.path.join(self.d, "b_report", png)))

        m = pelvex_models.load_model(first, 1)
        self.assertTrue(m.validated)
        self.assertEqual(m.warning, "")
        self.assertEqual(m.provenance["date"], "2023-11-14")
        self.assertEqual([x["file"] for x in m.provenance["training_data"]],
                         ["train_origins.fa", "train_background.fa"])
        # dropped into a package, it replaces the K. lactis model
        pkg = copy_package(self.d)
        shutil.copy(first, os.path.join(pkg, "models", "k_lactis.json"))
        pelvex = import_pelvex(pkg)
        self.assertEqual(pelvex.warning(1), "")
        self.assertNotEqual(pelvex.threshold(1), pelvex.threshold(2))

    def test_another_seed_changes_the_folds(self):
        first = self.train_with_tool("a")
        other = self.train_with_tool("c", "--seed", "2")
        self.assertNotEqual(read(first), read(other))

    def test_origins_from_bed_on_a_genome_with_sampled_background(self):
        # A small genome: background-like filler with the fixture's origins set into it at
        # known places, 4 per chromosome, far enough apart for background to fit between.
        import random
        rng = random.Random(7)
        origins = [seq for _, seq in read_fasta(ORIGINS)]
        genome, bed = [], []
        for c, chrom in enumerate(("chrA", "chrB")):
            parts, pos = [], 0
            for seq in origins[4 * c:4 * c + 4]:
                filler = "".join(rng.choice("AATTGC") for _ in range(3000))
                parts += [filler, seq]
                pos += len(filler)
                bed.append("%s\t%d\t%d\tori%d\n" % (chrom, pos, pos + len(seq), len(bed)))
                pos += len(seq)
            parts.append("".join(rng.choice("AATTGC") for _ in range(3000)))
            genome.append(">%s\n%s\n" % (chrom, "".join(parts)))
        genome_fa = os.path.join(self.d, "genome.fa")
        bed_file = os.path.join(self.d, "origins.bed")
        with open(genome_fa, "w") as f:
            f.write("".join(genome))
        with open(bed_file, "w") as f:
            f.write("".join(bed))

        def train(name, bed_path):
            out = os.path.join(self.d, name + ".json")
            r = run([sys.executable, "-B", TRAIN_MODEL, "--tandrel",
                     TOOL, "--species", "3", "--positives-bed", bed_path, "--genome", genome_fa,
                     "--lengths", "100", "--at-matched", "1", "--random", "1", "--margin", "300",
                     "--output", out, "--report", os.path.join(self.d, name + "_report")],
                    env=ENV)
            return out, r

        out, r = train("bed", bed_file)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        m = pelvex_models.load_model(out, 3)
        self.assertEqual(m.species_index, 3)
        self.assertEqual([x["file"] for x in m.provenance["training_data"]][:2],
                         ["genome.fa", "origins.bed"])
        again, r = train("bed_again", bed_file)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertEqual(read(out), read(again))

        # Both kinds: the sequence model beside it, reproducible, read alike by pelvex and
        # by the program.
        seq_out, seq_again = (p[:-len(".json")] + "_sequence.json" for p in (out, again))
        self.assertEqual(read(seq_out), read(seq_again))
        sm = pelvex_models.load_model(seq_out, 3, "sequence")
        self.assertEqual(sm.kind, "sequence")
        self.assertIn("S. cerevisiae ACS matrix",
                      json.loads(read(seq_out))["features"]["acs_pwm"]["source"])
        windows = [seq for _, seq in read_fasta(ORIGINS)] + [g.split("\n")[1][:300]
                                                            for g in genome]
        fa = os.path.join(self.d, "windows.fa")
        with open(fa, "w") as f:
            f.write("".join(">w%d\n%s\n" % (i, w) for i, w in enumerate(windows)))
        r = run([TOOL, "sequence-features", "--definition", seq_out, "--probability", fa])
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        program = [float(l.split(",")[-1]) for l in r.stdout.decode().splitlines()[1:]]
        self.assertEqual(program, [sm.probability(w) for w in windows])
        # With ACS sites given, the matrix is built from them.
        anchors = os.path.join(self.d, "anchors.bed")
        with open(anchors, "w") as f:
            for line in bed:
                chrom, a, b, name = line.split()
                mid = (int(a) + int(b)) // 2
                f.write("%s\t%d\t%d\t%s\t0\t+\n" % (chrom, mid - 8, mid + 9, name))
        out_a = os.path.join(self.d, "anchored.json")
        r = run([sys.executable, "-B", TRAIN_MODEL, "--tandrel", TOOL,
                 "--species", "3", "--positives-bed", bed_file, "--genome", genome_fa,
                 "--anchors", anchors, "--lengths", "100", "--at-matched", "1", "--random",
                 "1", "--margin", "300", "--output", out_a, "--report",
                 os.path.join(self.d, "anchored_report")], env=ENV)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        pwm = json.loads(read(os.path.join(self.d, "anchored_sequence.json")))["features"]
        self.assertIn("anchors.bed", pwm["acs_pwm"]["source"])
        self.assertEqual(pwm["acs_pwm"]["sites"], len(bed))

        outside = os.path.join(self.d, "outside.bed")
        with open(outside, "w") as f:
            f.write("chrZ\t10\t200\tnowhere\n")
        out, r = train("outside", outside)
        self.assertEqual(r.returncode, 2, r.stderr.decode())
        self.assertIn("'chrZ' is not a chromosome of the genome", r.stderr.decode())
        self.assertFalse(os.path.exists(out))

    def test_bad_input_fails_with_a_message_and_no_model(self):
        bad = os.path.join(self.d, "bad.fa")
        with open(bad, "w") as f:
            f.write(">ok\n" + "ACGT" * 20 + "\n>gap\n" + "ACGT" * 10 + "N" + "ACGT" * 10 + "\n")
        short = os.path.join(self.d, "short.fa")
        with open(short, "w") as f:
            f.write(">tiny\nACGTACGTAC\n")
        cases = [
            ("letter N", ["--positives", bad, "--negatives", BACKGROUND], 2, "record 'gap'"),
            ("too short", ["--positives", short, "--negatives", BACKGROUND], 2, "record 'tiny'"),
            ("missing file", ["--positives", os.path.join(self.d, "none.fa"), "--negatives",
                              BACKGROUND], 2, "none.fa"),
            ("no background", ["--positives", ORIGINS], 1, "--negatives"),
            ("BED without genome", ["--positives-bed", bad, "--negatives", BACKGROUND], 1,
             "--genome"),
        ]
        for what, args, status, needle in cases:
            with self.subTest(what):
                out = os.path.join(self.d, "m.json")
                r = run([sys.executable, "-B", TRAIN_MODEL,
                         "--tandrel", TOOL, "--species", "0", "--output", out, "--report",
                         os.path.join(self.d, "rep")] + args, env=ENV)
                self.assertEqual(r.returncode, status, r.stderr.decode())
                self.assertIn(needle, r.stderr.decode())
                self.assertFalse(os.path.exists(out))


@needs_tool
class TrainCommand(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.d = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def test_tandrel_train_runs_the_tool_and_writes_model_and_report(self):
        out = os.path.join(self.d, "pombe.json")
        r = run([TOOL, "train", "-s", "Schizosaccharomyces pombe", "--positives", ORIGINS,
                 "--negatives", BACKGROUND, "-o", out], env=ENV)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertEqual(pelvex_models.load_model(out, 0).species_index, 0)
        self.assertTrue(os.path.isfile(os.path.join(self.d, "pombe_report", "report.md")))
        # the same bytes as the tool run directly (tandrel only passes the options on)
        direct = os.path.join(self.d, "direct.json")
        r = run([sys.executable, "-B", TRAIN_MODEL, "--tandrel", TOOL,
                 "--species", "0", "--positives", ORIGINS, "--negatives", BACKGROUND,
                 "--output", direct, "--report", os.path.join(self.d, "direct_report")], env=ENV)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertEqual(read(out), read(direct))

    def test_tandrel_train_errors(self):
        cases = [
            ("no origins", ["-s", "2", "--negatives", BACKGROUND, "-o", "m.json"], 1,
             "--positives"),
            ("unknown species", ["-s", "Homo sapiens", "--positives", ORIGINS, "--negatives",
                                 BACKGROUND, "-o", "m.json"], 1, "species"),
            ("no tools", ["-s", "2", "--positives", ORIGINS, "--negatives", BACKGROUND, "-o",
                          "m.json", "--tools-dir", self.d], 2, "train_model.py"),
            ("bad FASTA", ["-s", "2", "--positives", BACKGROUND + ".missing", "--negatives",
                           BACKGROUND, "-o", "m.json"], 2, "training failed"),
        ]
        for what, args, status, needle in cases:
            with self.subTest(what):
                r = run([TOOL, "train"] + args, cwd=self.d, env=ENV)
                self.assertEqual(r.returncode, status, r.stderr.decode())
                self.assertIn(needle, r.stderr.decode())
                self.assertFalse(os.path.exists(os.path.join(self.d, "m.json")))

    def test_tandrel_models_lists_every_species_and_fails_on_a_broken_model(self):
        r = run([TOOL, "models", "--package", PACKAGE])
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        out = r.stdout.decode()
        for i, name in enumerate(("Schizosaccharomyces pombe", "Kluyveromyces lactis",
                                  "Saccharomyces cerevisiae", "Pichia pastoris")):
            self.assertIn("%s (p%d)" % (name, i), out)
        # One warning line per stand-in model file, of either kind.
        stand_ins = 0
        for name in os.listdir(os.path.join(PACKAGE, "models")):
            with open(os.path.join(PACKAGE, "models", name)) as f:
                stand_ins += not json.load(f)["validated"]
        self.assertEqual(out.count("not validated on this species"), stand_ins)
        self.assertEqual(out.count("sequence model (answers genome scans"),
                         sum(n.endswith("_sequence.json")
                             for n in os.listdir(os.path.join(PACKAGE, "models"))))
        pkg = copy_package(self.d)
        with open(os.path.join(pkg, "models", "p_pastoris.json"), "w") as f:
            f.write("{}")
        r = run([TOOL, "models", "--package", pkg])
        self.assertEqual(r.returncode, 3)
        self.assertIn("Pichia pastoris (p3): unusable", r.stdout.decode())
        self.assertIn("cannot be used", r.stderr.decode())


class TrainingSettings(unittest.TestCase):
    """training/settings.py is the one source of the training defaults: train_model.py's
    options default to it, `tandrel train` passes on only what its user gave, and the help
    and the guide quote the same numbers."""

    def parse(self, *source):
        import importlib.util
        spec = importlib.util.spec_from_file_location("train_model_under_test", TRAIN_MODEL)
        tool = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(tool)
        return tool.parse_args(["--tandrel", "t", "--species", "1", "--positives", "o.fa",
                                "--output", "m.json", "--report", "r"] + list(source))

    def test_train_model_defaults_are_the_settings(self):
        args = self.parse("--genome", "g.fa")
        self.assertEqual(
            (args.lengths, args.at_matched, args.random, args.margin, args.C, args.folds,
             args.seed),
            (sorted(settings.LENGTHS), settings.AT_MATCHED_PER_ORIGIN, settings.RANDOM_PER_ORIGIN,
             settings.MARGIN, settings.C, settings.FOLDS, settings.SEED))
        with self.assertRaises(SystemExit) as cm, open(os.devnull, "w") as null:
            stderr, sys.stderr = sys.stderr, null
            try:  # sampling counts given with background FASTA: refused even at the default
                self.parse("--negatives", "n.fa", "--at-matched",
                           str(settings.AT_MATCHED_PER_ORIGIN))
            finally:
                sys.stderr = stderr
        self.assertEqual(cm.exception.code, 1)

    @needs_tool
    def test_tandrel_train_passes_on_only_the_options_given(self):
        with tempfile.TemporaryDirectory() as d:
            os.makedirs(os.path.join(d, "tools", "models"))
            with open(os.path.join(d, "tools", "models", "train_model.py"), "w") as f:
                f.write("import json, sys\n"
                        "out = sys.argv[sys.argv.index('--output') + 1]\n"
                        "json.dump(sys.argv[1:], open(out + '.argv', 'w'))\n")
            cases = [
                ([], {}),
                (["--margin", "500", "--seed", "7", "--at-matched", "2", "--random", "0"],
                 {"--margin": "500", "--seed": "7", "--at-matched": "2", "--random": "0"}),
            ]
            for given, passed in cases:
                with self.subTest(given=given):
                    out = os.path.join(d, "m.json")
                    r = run([TOOL, "train", "-s", "2", "--positives", ORIGINS, "--genome",
                             ORIGINS, "-o", out, "--tools-dir", os.path.join(d, "tools")]
                            + given)
                    self.assertEqual(r.returncode, 0, r.stderr.decode())
                    with open(out + ".argv") as f:
                        argv = json.load(f)
                    for flag in ("--margin", "--seed", "--at-matched", "--random", "--lengths"):
                        if flag in passed:
                            self.assertEqual(argv[argv.index(flag) + 1], passed[flag])
                        else:
                            self.assertNotIn(flag, argv)

    @needs_tool
    def test_help_and_guide_quote_the_settings(self):
        r = run([TOOL, "train", "--help"])
        self.assertEqual(r.returncode, 0)
        text = " ".join(r.stdout.decode().split())
        with open(os.path.join(SOURCE_DIR, "docs", "index.html"), encoding="utf-8") as f:
            guide = f.read()
        lengths = ",".join(map(str, settings.LENGTHS))
        for needle in ("AT-matched windows per origin window (default %d)"
                       % settings.AT_MATCHED_PER_ORIGIN,
                       "random windows per origin window (default %d)"
                       % settings.RANDOM_PER_ORIGIN,
                       "excluded site (default %d)" % settings.MARGIN,
                       "seed of every random choice (default %d)" % settings.SEED,
                       "(default %s)" % lengths):
            self.assertIn(needle, text)
        for needle in ("(default %d and %d)" % (settings.AT_MATCHED_PER_ORIGIN,
                                                settings.RANDOM_PER_ORIGIN),
                       "excluded site (default %d)" % settings.MARGIN,
                       "random choice (default %d)" % settings.SEED,
                       "(default %s)" % lengths):
            self.assertIn(needle, guide)


if __name__ == "__main__":
    unittest.main()
