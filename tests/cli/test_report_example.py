"""The guide's example origin map is what `tandrel report` makes of the files beside it.

    test_report_example.py TANDREL

docs/examples/scer_chrI.html must equal the page written now from docs/examples/scer_chrI.*
and oridb_chrI.bed, so a change to the page's code cannot leave a stale example behind
(tools/docs/make_report_example.py remakes it). Run with Debian's /usr/bin/python3.
"""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "docs" / "examples"
TANDREL = None


class ExampleIsCurrent(unittest.TestCase):
    def test_page_equals_a_fresh_report_of_its_files(self):
        with tempfile.TemporaryDirectory(prefix="tandrel-example-") as work:
            fresh = Path(work) / "scer_chrI.html"
            subprocess.run([TANDREL, "report", str(EXAMPLES / "scer_chrI"), "--known",
                            str(EXAMPLES / "oridb_chrI.bed"), "-o", str(fresh)], check=True)
            kept = (EXAMPLES / "scer_chrI.html").read_bytes()
            self.assertTrue(kept == fresh.read_bytes(),
                            "docs/examples/scer_chrI.html is stale: run "
                            "/usr/bin/python3 tools/docs/make_report_example.py")


if __name__ == "__main__":
    TANDREL = sys.argv.pop(1)
    unittest.main()
