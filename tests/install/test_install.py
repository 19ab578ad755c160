"""`cmake --install` into a temporary prefix, then the installed programs run from a folder
without ./package: they must find the package, the tools and the guide installed with them,
also after the whole prefix is moved, and say where they looked once it is gone.

Environment: TANDREL_BUILD_DIR (the build folder to install), TANDREL_SOURCE_DIR (the
checkout, for the example data), TANDREL_WINDOW (1 when tandrel-gui is built),
TANDREL_BUILD_TYPE (the build's CMAKE_BUILD_TYPE).
"""

import gzip
import json
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import unittest

BUILD = os.environ["TANDREL_BUILD_DIR"]
SOURCE = os.environ["TANDREL_SOURCE_DIR"]
WINDOW = os.environ.get("TANDREL_WINDOW") == "1"
EXAMPLE = os.path.join(SOURCE, "examples", "ars.fa")
STRETCH = os.path.join(SOURCE, "examples", "chrIII_25001-45000.fa.gz")


def run(args, cwd, **kwargs):
    return subprocess.run(args, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=300, **kwargs)


def window_environment(runtime):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=runtime)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def start_window(program, cwd, env, wait):
    """Runs the window for `wait` seconds; (still running then, its standard error)."""
    gui = subprocess.Popen([program], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        gui.wait(timeout=wait)
        alive = False
    except subprocess.TimeoutExpired:
        alive = True
        gui.send_signal(signal.SIGTERM)
    _, err = gui.communicate(timeout=60)
    return alive, err


class installed_tree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.top = tempfile.mkdtemp(prefix="tandrel-install-")
        cls.prefix = os.path.join(cls.top, "prefix")
        done = run(["cmake", "--install", BUILD, "--prefix", cls.prefix], cwd=cls.top)
        if done.returncode != 0:
            raise AssertionError("cmake --install failed:\n" + done.stdout + done.stderr)
        cls.work = os.path.join(cls.top, "work")  # the user's folder: no ./package
        os.mkdir(cls.work)
        cls.runtime = os.path.join(cls.top, "runtime")
        os.mkdir(cls.runtime, 0o700)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.prefix, *parts)

    def tandrel(self, *args):
        return run([self.path("bin", "tandrel"), *args], cwd=self.work)

    def test_1_layout_under_the_prefix(self):
        for part in ["bin/tandrel", "share/tandrel/package/pelvex.py",
                     "share/tandrel/package/models/s_cerevisiae.json",
                     "share/tandrel/tools/models/train_model.py",
                     "share/tandrel/tools/training/pipeline.py",
                     "share/tandrel/igv/igv.min.js", "share/tandrel/igv/LICENSE",
                     "share/doc/tandrel/index.html", "share/doc/tandrel/README.md",
                     "share/doc/tandrel/examples/ars.fa", "share/man/man1/tandrel.1.gz",
                     "share/man/man1/tandrel-gui.1.gz", "share/doc/tandrel/copyright",
                     "share/doc/tandrel/changelog.gz", "share/tandrel/workflow/Snakefile",
                     "share/tandrel/workflow/config.yaml"] + (
                         ["bin/tandrel-gui", "share/applications/tandrel-gui.desktop",
                          "share/icons/hicolor/scalable/apps/tandrel.svg"] if WINDOW else []):
            with self.subTest(part=part):
                self.assertTrue(os.path.isfile(self.path(part)), part)
                self.assertFalse(os.path.islink(self.path(part)), "a copy, not a link: " + part)
        with open(self.path("share/doc/tandrel/index.html"), encoding="utf-8") as f:
            page = f.read()
        for image in os.listdir(os.path.join(SOURCE, "docs", "images")):
            if image in page:
                self.assertTrue(os.path.isfile(self.path("share/doc/tandrel/images", image)))
        for folder, _, files in os.walk(self.prefix):
            self.assertNotIn("__pycache__", folder)
            self.assertFalse([f for f in files if f.endswith(".pyc")], folder)
        if os.environ.get("TANDREL_BUILD_TYPE") == "Release":
            # No fixed path of the checkout or the build in the programs (a debug build may
            # carry source names for its assertions).
            for program in ["tandrel"] + (["tandrel-gui"] if WINDOW else []):
                with open(self.path("bin", program), "rb") as f:
                    code = f.read()
                for tree in {os.path.realpath(SOURCE), os.path.realpath(BUILD)}:
                    self.assertNotIn(tree.encode(), code, program)
        with gzip.open(self.path("share/man/man1/tandrel.1.gz"), "rt", encoding="utf-8") as f:
            man = f.read()
        # The copyright file names igv.js and its licence, as the pages carry it.
        with open(self.path("share/doc/tandrel/copyright"), encoding="utf-8") as f:
            copyright_text = f.read()
        self.assertIn("Files: usr/share/tandrel/igv/*", copyright_text)
        self.assertIn("License: Expat", copyright_text)
        if WINDOW:
            with open(self.path("share/applications/tandrel-gui.desktop"),
                      encoding="utf-8") as f:
                entry = f.read()
            self.assertIn("\nExec=tandrel-gui\n", entry)
            self.assertIn("\nIcon=tandrel\n", entry)
        for section in [".SH NAME", ".SH COMMANDS", ".SS \"tandrel predict\"", "TANDREL_PYTHON"]:
            self.assertIn(section, man)

    def test_2_every_command_finds_what_is_installed(self):
        done = self.tandrel("predict", "-s", "2", EXAMPLE)
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = done.stdout.splitlines()
        self.assertEqual([line.split(",")[0] for line in lines][:2], ["ARS209", "ARS305"])
        self.assertEqual(len(lines), 10)
        self.assertTrue(all(line.split(",")[1] in ("P", "N") for line in lines), lines)

        done = self.tandrel("models")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("Saccharomyces cerevisiae", done.stdout)

        # A scan with the installed sequence model, and its map with the installed viewer.
        done = self.tandrel("scan", "-s", "2", "--quiet", "-o", "stretch", STRETCH)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(os.path.join(self.work, "stretch.json"), encoding="utf-8") as f:
            self.assertEqual(json.load(f)["model"], "sequence")
        done = self.tandrel("report", "stretch")
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(os.path.join(self.work, "stretch.html"), encoding="utf-8") as f:
            self.assertIn("igv", f.read())

        # The training tool is found and started: it fails on the missing input, not
        # before it.
        done = self.tandrel("train", "-s", "2", "--positives", "missing.fa", "--negatives",
                            "missing.fa", "-o", "model.json")
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("training failed (train_model.py exit status 2)", done.stderr)
        # the tool's own message: its library and the package imported from the tree
        self.assertIn("train_model: positives:", done.stderr)
        self.assertNotIn("Traceback", done.stderr)

    @unittest.skipUnless(WINDOW, "tandrel-gui is not built")
    def test_3_window_starts_with_the_installed_package_and_guide(self):
        env = window_environment(self.runtime)
        done = run([self.path("bin", "tandrel-gui"), "--help"], cwd=self.work, env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("now: " + self.path("share/tandrel/package") + "\n", done.stdout)
        self.assertIn("Guide (About, Visit us): " + self.path("share/doc/tandrel/index.html"),
                      done.stdout)
        alive, err = start_window(self.path("bin", "tandrel-gui"), self.work, env, wait=5)
        self.assertTrue(alive, "the window ended on its own:\n" + err)
        self.assertNotIn("no predictor package", err)

    def test_4_a_moved_prefix_still_works(self):
        moved = os.path.join(self.top, "moved")
        os.rename(self.prefix, moved)
        try:
            done = run([os.path.join(moved, "bin", "tandrel"), "predict", "-s", "2", EXAMPLE],
                       cwd=self.work)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(len(done.stdout.splitlines()), 10)
        finally:
            os.rename(moved, self.prefix)

    def test_5_without_the_package_every_program_says_where_it_looked(self):
        # A copy of the program alone, as users copy binaries about.
        lone = os.path.join(self.top, "lone", "bin")
        os.makedirs(lone)
        shutil.copy2(self.path("bin", "tandrel"), lone)
        installed = os.path.join(self.top, "lone", "share", "tandrel", "package")
        # The command line looks only where it is installed (a ./package of the working
        # folder is never imported); the window also beside its program.
        looked = "looked in " + installed
        window_looked = "looked in " + os.path.join(lone, "package") + " and " + installed
        for args in (["predict", "-s", "2", EXAMPLE], ["models"],
                     ["scan", "-s", "2", "-o", "lone", STRETCH]):
            with self.subTest(args=args[0]):
                done = run([os.path.join(lone, "tandrel"), *args], cwd=self.work,
                           env={k: v for k, v in os.environ.items() if k != "TANDREL_PACKAGE"})
                self.assertEqual(done.returncode, 3)
                self.assertIn("no predictor package: " + looked + " (", done.stderr)
                self.assertNotIn("cannot import", done.stderr)
        done = run([os.path.join(lone, "tandrel"), "train", "-s", "2", "--positives", "x.fa",
                    "--negatives", "x.fa", "-o", "m.json"], cwd=self.work)
        self.assertEqual(done.returncode, 2)
        self.assertIn("cannot find the training tools: looked in " +
                      os.path.join(self.top, "lone", "share", "tandrel", "tools"), done.stderr)
        if WINDOW:
            shutil.copy2(self.path("bin", "tandrel-gui"), lone)
            env = window_environment(self.runtime)
            done = run([os.path.join(lone, "tandrel-gui"), "--help"], cwd=self.work, env=env)
            self.assertIn("now: none found (" + window_looked + ")", done.stdout)
            # The message comes as the window is made; wait for it (a minute at most).
            gui = subprocess.Popen([os.path.join(lone, "tandrel-gui")], cwd=self.work, env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, text=True)
            guard = threading.Timer(60, gui.kill)
            guard.start()
            said = []
            try:
                for line in gui.stderr:
                    said.append(line)
                    if line.startswith("tandrel-gui:"):
                        break
            finally:
                guard.cancel()
                gui.send_signal(signal.SIGTERM)
                gui.communicate(timeout=60)
            self.assertIn("tandrel-gui: no predictor package: " + window_looked + "\n", said)


class python_choice(unittest.TestCase):
    """TANDREL_PYTHON names the interpreter of `tandrel models` and `tandrel train`."""

    def test_models_and_train_run_the_named_interpreter(self):
        with tempfile.TemporaryDirectory(prefix="tandrel-python-") as top:
            fake = os.path.join(top, "python")
            with open(fake, "w") as f:
                # One line per call, whatever newlines an argument holds (models passes
                # its guard as python -c CODE).
                f.write('#!/bin/sh\nprintf "%s " "$@" | tr "\\n" " " >> "$(dirname "$0")/calls"\n'
                        'echo >> "$(dirname "$0")/calls"\n')
            os.chmod(fake, 0o755)
            env = dict(os.environ, TANDREL_PYTHON=fake)
            tandrel = os.path.join(BUILD, "bin", "tandrel")
            for args in (["models"], ["train", "-s", "2", "--positives", "o.fa",
                                      "--negatives", "n.fa", "-o", "m.json"]):
                with self.subTest(command=args[0]):
                    done = run([tandrel, *args], cwd=top, env=env)
                    self.assertEqual(done.returncode, 0, done.stderr)
            with open(os.path.join(top, "calls")) as f:
                calls = f.read().splitlines()
            self.assertEqual(len(calls), 2, calls)
            self.assertTrue(calls[0].rstrip().endswith("pelvex.py describe"), calls[0])
            self.assertIn("train_model.py --tandrel " + os.path.realpath(tandrel), calls[1])

            done = run([tandrel, "models"], cwd=top,
                       env=dict(os.environ, TANDREL_PYTHON=os.path.join(top, "none")))
            self.assertNotEqual(done.returncode, 0)
            self.assertIn("cannot run " + os.path.join(top, "none"), done.stderr)


class debian_package(unittest.TestCase):
    def test_the_package_holds_the_programs_and_runs_unpacked(self):
        with tempfile.TemporaryDirectory(prefix="tandrel-deb-") as top:
            done = run(["cpack", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-G",
                        "DEB", "-B", top], cwd=top)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            debs = [f for f in os.listdir(top) if f.endswith(".deb")]
            self.assertEqual(len(debs), 1, os.listdir(top))
            deb = os.path.join(top, debs[0])
            fields = run(["dpkg-deb", "--field", deb, "Package", "Depends"], cwd=top).stdout
            self.assertIn("Package: tandrel", fields)
            for needed in ["libpython3.11", "python3 (>= 3.11)"] + (
                    ["libqt6widgets6"] if WINDOW else []):
                self.assertIn(needed, fields)
            unpacked = os.path.join(top, "root")
            self.assertEqual(run(["dpkg-deb", "-x", deb, unpacked], cwd=top).returncode, 0)
            for part in ["usr/bin/tandrel", "usr/share/tandrel/package/pelvex.py",
                         "usr/share/doc/tandrel/index.html", "usr/share/man/man1/tandrel.1.gz",
                         "usr/share/doc/tandrel/copyright", "usr/share/doc/tandrel/changelog.gz"]:
                self.assertTrue(os.path.isfile(os.path.join(unpacked, part)), part)
            work = os.path.join(top, "work")
            os.mkdir(work)
            done = run([os.path.join(unpacked, "usr/bin/tandrel"), "predict", "-s", "2",
                        EXAMPLE], cwd=work)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(len(done.stdout.splitlines()), 10)
            # Debian's checker finds no error or warning (its notes are left to the reader).
            if shutil.which("lintian") is None:
                self.skipTest("lintian is not installed (apt-get install lintian)")
            checked = run(["lintian", deb], cwd=top)
            faults = [line for line in checked.stdout.splitlines()
                      if line.startswith(("E:", "W:"))]
            self.assertEqual(faults, [], checked.stdout + checked.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
