"""Shared helpers of the predictor-module tests: paths, a fresh import of pelvex from any
package folder, feature-file texts, and running the tandrel program."""

import importlib.util
import os
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.environ.get("TANDREL_SOURCE_DIR") or os.path.dirname(os.path.dirname(HERE))
PACKAGE = os.path.join(SOURCE_DIR, "package")
TOOLS = os.path.join(SOURCE_DIR, "tools")
TRAIN_MODEL = os.path.join(TOOLS, "models", "train_model.py")
FIXTURES = os.path.join(HERE, "fixtures")
TOOL = os.environ.get("TANDREL_TOOL", "")

sys.path.insert(0, PACKAGE)
import pelvex_features  # noqa: E402  (from the package folder)
import pelvex_models  # noqa: E402
from pelvex_domain import PSEKNC_COUNT  # noqa: E402


def needs_tool(test):
    """Skips a test when the tandrel program is not known (run through ctest to get it)."""
    return unittest.skipUnless(TOOL and os.access(TOOL, os.X_OK),
                               "TANDREL_TOOL does not name the tandrel program")(test)


_imports = 0


def import_pelvex(package_dir):
    """A fresh pelvex module loaded from `package_dir` (its models read from there)."""
    global _imports
    _imports += 1
    found = importlib.util.spec_from_file_location(
        "pelvex_copy_%d" % _imports, os.path.join(package_dir, "pelvex.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def copy_package(dest):
    """A copy of the shipped package (module files and models) in `dest`; returns its path."""
    pkg = os.path.join(dest, "package")
    os.makedirs(os.path.join(pkg, "models"))
    for name in os.listdir(PACKAGE):
        if name.endswith(".py"):
            shutil.copy(os.path.join(PACKAGE, name), pkg)
    for name in os.listdir(os.path.join(PACKAGE, "models")):
        shutil.copy(os.path.join(PACKAGE, "models", name), os.path.join(pkg, "models"))
    return pkg


def feature_text(thousandths, markov):
    """The bytes of a feature file: PSEKNC_COUNT thousandths (ints) and the Markov texts."""
    lines = [",0"] + ["%d,%d" % (i, k) for i, k in enumerate(thousandths)]
    lines += ["%d,%s" % (PSEKNC_COUNT + i, m) for i, m in enumerate(markov)]
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def plain_vector_text():
    """A well-formed feature file with varied values."""
    return feature_text([(7 * i) % 40 for i in range(PSEKNC_COUNT)],
                        ["0.25", "0.333333", "0.0833333", "1", "0", "3.33333e-05", "0.5",
                         "0.125", "nan", "nan", "nan", "nan", "0.2", "0.3", "0.1", "0.4"])


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600, **kw)


def feature_files(fasta, folder):
    """Runs `tandrel features --feature-dir folder fasta`; returns the file names in order."""
    r = run([TOOL, "features", "--layout", "rows", "--feature-dir", folder, "-o",
             os.path.join(folder, "table.csv"), fasta])
    if r.returncode != 0:
        raise AssertionError("tandrel features failed: %s" % r.stderr.decode())
    names = sorted((n for n in os.listdir(folder) if n.startswith("res")),
                   key=lambda n: int(n[3:-4]))
    return [os.path.join(folder, n) for n in names]


def fasta_records(path):
    records, name = [], None
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line.startswith(">"):
                name = line[1:]
                records.append([name, ""])
            elif line:
                records[-1][1] += line
    return [tuple(r) for r in records]
