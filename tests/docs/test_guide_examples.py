"""The guide's runnable examples run as written and print what it shows.

    test_guide_examples.py

Every <pre class="run"> block of docs/index.html is run by bash, in README order's manner:
one folder laid out as a clone after `make` (build/bin, examples/, package/), block after
block, so an example may use a file an earlier one wrote. A line "$ command" is followed by
the standard output it must print (up to the next "$ " line); lines before the first "$ "
are commands that must only succeed. Other <pre> blocks (synopses, output samples, commands
on files of your own) are not run.

Environment: TANDREL_SOURCE_DIR (the checkout), TANDREL_BIN_DIR (the built programs).
"""

import html
import os
import re
import subprocess
import tempfile
import unittest

SOURCE = os.environ.get("TANDREL_SOURCE_DIR",
                        os.path.dirname(os.path.dirname(os.path.dirname(
                            os.path.abspath(__file__)))))
BIN = os.environ.get("TANDREL_BIN_DIR", os.path.join(SOURCE, "build", "bin"))

RUN_BLOCK = re.compile(r'<pre class="run"><code>(.*?)</code></pre>', re.S)


def run_blocks(page):
    """Each run block as a list of (command, expected standard output or None)."""
    blocks = []
    for match in RUN_BLOCK.finditer(page):
        steps, expected = [], None
        for line in html.unescape(re.sub(r"<[^>]+>", "", match.group(1))).split("\n"):
            if line.startswith("$ "):
                steps.append([line[2:], []])
                expected = steps[-1][1]
            elif expected is not None:
                expected.append(line)
            elif line.strip():
                steps.append([line.strip(), None])
        blocks.append([(command, None if out is None else "".join(l + "\n" for l in out))
                       for command, out in steps])
    return blocks


class guide_extraction(unittest.TestCase):
    def test_commands_and_their_shown_output(self):
        page = ('<pre class="run"><code>a &amp; b\n$ c\nout 1\n\n$ d\nout 2</code></pre>'
                '<pre><code>not run</code></pre>')
        self.assertEqual(run_blocks(page),
                         [[("a & b", None), ("c", "out 1\n\n"), ("d", "out 2\n")]])


class guide_examples(unittest.TestCase):
    def test_every_run_block_runs_and_prints_what_it_shows(self):
        with open(os.path.join(SOURCE, "docs", "index.html"), encoding="utf-8") as f:
            blocks = run_blocks(f.read())
        commands = " ".join(c for block in blocks for c, _ in block)
        # Guards the extraction: the main commands stay under test.
        for name in ("tandrel predict", "tandrel scan", "tandrel report",
                     "tandrel sequence-features"):
            self.assertIn(name, commands)
        with tempfile.TemporaryDirectory(prefix="tandrel-guide-") as clone:
            os.makedirs(os.path.join(clone, "build"))
            os.symlink(BIN, os.path.join(clone, "build", "bin"))
            for folder in ("examples", "package"):
                os.symlink(os.path.join(SOURCE, folder), os.path.join(clone, folder))
            for block in blocks:
                for command, expected in block:
                    with self.subTest(command=command):
                        done = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", command],
                                              cwd=clone, stdin=subprocess.DEVNULL,
                                              capture_output=True, text=True, timeout=300)
                        self.assertEqual(done.returncode, 0, command + "\n" + done.stderr)
                        if expected is not None:
                            self.assertEqual(done.stdout, expected.rstrip("\n") + "\n",
                                             command)


if __name__ == "__main__":
    unittest.main(verbosity=2)
