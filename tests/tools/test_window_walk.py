"""The training tools' windows of a long record and their names against the program's: the
same starts and the same 1-based region names as `tandrel sequence-features --window` (which
walks the windows of `predict --window` and `scan`), read back to the same 0-based windows."""

import os
import random
import subprocess
import sys
import tempfile
import unittest

ROOT = os.environ.get("TANDREL_SOURCE_DIR") or os.path.dirname(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))

from training import windows  # noqa: E402

TOOL = os.environ.get("TANDREL_TOOL", "")
DEFINITION = os.path.join(ROOT, "tests", "package", "fixtures", "sequence_model.json")


class WindowWalk(unittest.TestCase):
    def test_grid_and_names(self):
        cases = [  # length, width, step, starts
            (10, 4, 3, [0, 3, 6]),
            (11, 4, 3, [0, 3, 6]),        # a tail shorter than a step is in no window
            (5, 5, 1, [0]),
            (4, 5, 1, []),                # a record shorter than one window has none
            (8, 3, 10 ** 9, [0]),
        ]
        for length, width, step, starts in cases:
            self.assertEqual(list(windows.grid_starts(length, width, step)), starts,
                             (length, width, step))
        self.assertEqual(windows.region_name("chrIV", 1000, 1300), "chrIV:1001-1300")
        # A record name may hold a colon; the region is what follows the last one.
        for record, start, end in [("chrIV", 1000, 1300), ("HLA:A", 0, 60)]:
            self.assertEqual(windows.parse_region(windows.region_name(record, start, end)),
                             (record, start, end))

    @unittest.skipUnless(TOOL and os.access(TOOL, os.X_OK), "TANDREL_TOOL names no program")
    def test_the_program_walks_the_same_windows(self):
        rng = random.Random(4)
        seq = "".join(rng.choice("ACGT") for _ in range(1031))
        with tempfile.TemporaryDirectory() as tmp:
            fasta = os.path.join(tmp, "w.fa")
            with open(fasta, "w") as f:
                f.write(">chrW a description\n%s\n" % seq)
            for width, step in [(300, 70), (120, 37), (200, 1000)]:
                r = subprocess.run([TOOL, "sequence-features", "--definition", DEFINITION,
                                    "--window", str(width), "--step", str(step), fasta],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
                names = [line.split(",")[0] for line in r.stdout.decode().splitlines()[1:]]
                starts = windows.grid_starts(len(seq), width, step)
                self.assertEqual(names, [windows.region_name("chrW", s, s + width)
                                         for s in starts], (width, step))
                self.assertEqual([windows.parse_region(n)[1] for n in names], list(starts))


if __name__ == "__main__":
    unittest.main()
