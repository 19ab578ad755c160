"""The scan's files as bedtools reads them, against an annotation sorted the usual way.

    test_scan_bedtools.py TANDREL

A genome whose record order (chrI, chrII, ..., chrIX, chrX) is not the sorted order (chrIX
before chrV) is scanned with a test predictor module; bedtools closest, intersect -sorted and
merge must read the BED, narrowPeak, bedGraph and sizes files without complaint and agree
with its unsorted mode. Exits 77 (the test's skip code) when bedtools is not installed
(tools/install_deps.sh installs it). Run with Debian's /usr/bin/python3.
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

TANDREL = None
NAMES = ["chrI", "chrII", "chrIII", "chrIV", "chrV", "chrVI", "chrVII", "chrVIII", "chrIX",
         "chrX"]
LENGTH = 8000

# Probability: the share of trinucleotides made of A and T only, so planted A/T segments are
# the origins (letters ranked G 0, A 1, C 2, T 3 in the vocabulary).
MODULE = """
AT_ONLY = [16 * a + 4 * b + c for a in (1, 3) for b in (1, 3) for c in (1, 3)]

def score_vectors(species, vectors):
    return [min(1.0, sum(v[i] for i in AT_ONLY) / 1000.0) for v in vectors]

def threshold(species):
    return 0.5

def warning(species):
    return ""

def describe(species):
    return "A/T trinucleotide share (test model)"
"""


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, env=dict(os.environ, LC_ALL="C"),
                          **kw)


class BedtoolsReadTheScan(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = Path(tempfile.mkdtemp(prefix="tandrel-bedtools-"))
        (cls.work / "package").mkdir()
        (cls.work / "package" / "pelvex.py").write_text(MODULE)
        rng = random.Random(4)
        with open(cls.work / "genome.fa", "w") as fa:
            for name in NAMES:
                seq = [rng.choice("ACGT") for _ in range(LENGTH)]
                for at in (1500, 5000):
                    seq[at:at + 400] = [rng.choice("AT") for _ in range(400)]
                fa.write(f">{name} synthetic\n{''.join(seq)}\n")
        # Genes every kilobase or so, written in random order, then sorted the usual way.
        genes = [(name, s, s + rng.randint(200, 900), f"{name}_g{i}")
                 for name in NAMES for i, s in enumerate(range(100, LENGTH - 1000, 1100))]
        rng.shuffle(genes)
        (cls.work / "genes_unsorted.bed").write_text(
            "".join(f"{c}\t{s}\t{e}\t{n}\t0\t+\n" for c, s, e, n in genes))
        with open(cls.work / "genes.bed", "w") as out:
            subprocess.run(["sort", "-k1,1", "-k2,2n", str(cls.work / "genes_unsorted.bed")],
                           stdout=out, check=True, env=dict(os.environ, LC_ALL="C"))
        scan = run([TANDREL, "scan", "-s", "cerevisiae", "--model", "features", "--package",
                    str(cls.work / "package"), "-q", "-o", str(cls.work / "g"),
                    str(cls.work / "genome.fa")])
        assert scan.returncode == 0, scan.stderr
        cls.regions = (cls.work / "g.bed").read_text().splitlines()
        assert len(cls.regions) == 2 * len(NAMES), cls.regions

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def file(self, name):
        return str(self.work / name)

    def bedtools(self, *args):
        r = run(["bedtools", *args])
        self.assertEqual(r.returncode, 0, f"bedtools {' '.join(args)}: {r.stderr}")
        self.assertEqual(r.stderr, "", f"bedtools {' '.join(args)}")
        return r.stdout.splitlines()

    def test_closest_finds_a_gene_for_every_region(self):
        for calls in ("g.bed", "g.narrowPeak"):
            with self.subTest(calls=calls):
                lines = self.bedtools("closest", "-d", "-t", "first", "-a", self.file(calls),
                                      "-b", self.file("genes.bed"))
                self.assertEqual(len(lines), len(self.regions))
                self.assertEqual([l.split("\t")[3] for l in lines],
                                 [l.split("\t")[3] for l in self.regions])
                # Every region's closest gene lies on its chromosome ("." would mean none).
                self.assertTrue(all(l.split("\t")[0] == l.split("\t")[-7] for l in lines),
                                lines)

    def test_intersect_sorted_agrees_with_the_unsorted_mode(self):
        for calls in ("g.narrowPeak", "g.bedgraph"):
            with self.subTest(calls=calls):
                args = ["intersect", "-u", "-a", self.file(calls), "-b", self.file("genes.bed")]
                sorted_mode = self.bedtools(*args, "-sorted", "-g", self.file("g.sizes"))
                self.assertEqual(sorted_mode, self.bedtools(*args))
                self.assertTrue(sorted_mode)

    def test_merge_reads_the_regions_and_the_track(self):
        merged = self.bedtools("merge", "-i", self.file("g.narrowPeak"), "-c", "7", "-o", "max")
        self.assertLessEqual(len(merged), len(self.regions))
        self.assertGreaterEqual(len(merged), len(NAMES))
        track = self.bedtools("merge", "-i", self.file("g.bedgraph"))
        # Each chromosome's track is one run of abutting windows.
        self.assertEqual([l.split("\t")[0] for l in track], sorted(NAMES))

    def test_genome_order_is_what_bedtools_refuses(self):
        # The files in the genome's record order, as scans once wrote them: closest stops.
        rank = {name: i for i, name in enumerate(NAMES)}
        lines = (self.work / "g.narrowPeak").read_text().splitlines()
        lines.sort(key=lambda l: (rank[l.split("\t")[0]], int(l.split("\t")[1])))
        (self.work / "genome_order.bed").write_text("\n".join(lines) + "\n")
        r = run(["bedtools", "closest", "-a", self.file("genome_order.bed"), "-b",
                 self.file("genes.bed")])
        self.assertNotEqual(r.returncode, 0, r.stdout)


if __name__ == "__main__":
    TANDREL = sys.argv.pop(1)
    if shutil.which("bedtools") is None:
        print("bedtools is not installed (apt-get install bedtools); skipped")
        sys.exit(77)
    unittest.main()
