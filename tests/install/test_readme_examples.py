"""Every command example of README.md runs as written from a fresh clone.

The commands are read from the README itself, so an example cannot drift from what is
tested: every line of each ```sh block, run by bash in a folder laid out as a clone after
`make` (build/bin, examples/, package/), must end with status 0. All run in that one folder
in README order, so an example may use a file that an earlier one wrote. A block whose fence is
directly preceded by a line `<!-- not run: REASON -->` is skipped (set-up commands, or a
command that is not there yet); deleting that line puts its commands under test.

Environment: TANDREL_SOURCE_DIR (the checkout), TANDREL_BIN_DIR (the built programs).
"""

import os
import re
import subprocess
import tempfile
import unittest

SOURCE = os.environ.get("TANDREL_SOURCE_DIR",
                        os.path.dirname(os.path.dirname(os.path.dirname(
                            os.path.abspath(__file__)))))
BIN = os.environ.get("TANDREL_BIN_DIR", os.path.join(SOURCE, "build", "bin"))

SKIP_MARK = re.compile(r"^<!--\s*not run:\s*(.*?)\s*-->$")


def sh_blocks(markdown):
    """The ```sh blocks as (first line number, [command lines], skip reason or None)."""
    blocks, lines, i = [], markdown.split("\n"), 0
    while i < len(lines):
        if lines[i].strip() in ("```sh", "```bash", "```shell"):
            mark = SKIP_MARK.match(lines[i - 1].strip()) if i > 0 else None
            start, body = i + 2, []
            i += 1
            while i < len(lines) and lines[i].strip() != "```":
                body.append(lines[i])
                i += 1
            commands, pending = [], ""
            for line in body:  # a trailing backslash continues the command
                if line.endswith("\\"):
                    pending += line[:-1] + " "
                    continue
                command = (pending + line).strip()
                pending = ""
                if command and not command.startswith("#"):
                    commands.append(command)
            blocks.append((start, commands, mark.group(1) if mark else None))
        i += 1
    return blocks


class readme_extraction(unittest.TestCase):
    def test_blocks_lines_continuations_and_marks(self):
        text = "\n".join([
            "Intro", "```sh", "a one   # a comment", "", "# only a comment", "b \\",
            "  two", "```", "<!-- not run: later -->", "```sh", "c", "```",
            "```", "not shell", "```"])
        self.assertEqual(sh_blocks(text), [(3, ["a one   # a comment", "b    two"], None),
                                           (11, ["c"], "later")])


class readme_examples(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
            cls.blocks = sh_blocks(f.read())

    def test_the_readme_shows_the_main_commands(self):
        # Guards the extraction itself: a README whose blocks were all lost or marked would
        # otherwise pass with nothing run.
        run = " ".join(c for _, commands, skip in self.blocks if skip is None for c in commands)
        for command in ("tandrel features", "tandrel pseknc", "tandrel predict"):
            self.assertIn(command, run)

    def test_every_example_runs_from_a_fresh_clone(self):
        with tempfile.TemporaryDirectory(prefix="tandrel-readme-") as clone:
            os.makedirs(os.path.join(clone, "build"))
            os.symlink(BIN, os.path.join(clone, "build", "bin"))
            for folder in ("examples", "package"):
                os.symlink(os.path.join(SOURCE, folder), os.path.join(clone, folder))
            for line, commands, skip in self.blocks:
                if skip is not None:
                    continue
                for command in commands:
                    with self.subTest(line=line, command=command):
                        done = subprocess.run(
                            ["bash", "-e", "-o", "pipefail", "-c", command], cwd=clone,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, timeout=300)
                        self.assertEqual(done.returncode, 0,
                                         "README.md block at line %d: %s\n%s"
                                         % (line, command, done.stderr.decode(errors="replace")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
