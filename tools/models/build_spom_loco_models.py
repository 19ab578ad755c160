#!/usr/bin/python3
"""Writes the leave-one-chromosome-out S. pombe sequence models, DIR/<chromosome>.json, for
validating genome scans: each file is the model of tools/models/build_spom_models.py chosen (on
inner blocks), fitted, calibrated and thresholded without that chromosome, so that a scan of the chromosome with
`tandrel scan --model-file DIR/<chromosome>.json` is judged on sequence the model never saw.

    /usr/bin/python3 tools/models/build_spom_loco_models.py --tandrel build/bin/tandrel --out DIR

Same windows, seeds and settings as tools/models/build_spom_models.py (which writes the same files
with --loco-models DIR); nothing else is written.  Exit status 0 done, 2 a failed step.
"""

import os

os.environ["OPENBLAS_NUM_THREADS"] = "1"
os.environ["OMP_NUM_THREADS"] = "4"

import argparse  # noqa: E402
import sys  # noqa: E402
import time  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # tools/

import build_spom_models as spom  # noqa: E402  (beside this script)
from training import ROOT, model_file, pombe, pombe_nested, sequences  # noqa: E402


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--tandrel", required=True, help="the tandrel program")
    ap.add_argument("--data", default=os.path.join(os.path.dirname(ROOT), "shared", "data", "spom"))
    ap.add_argument("--out", required=True, help="folder for <chromosome>.json")
    args = ap.parse_args()
    tandrel = os.path.abspath(args.tandrel)
    files = {k: os.path.join(args.data, v) for k, v in spom.DATA_FILES}
    code_version = spom.pipeline.code_version(tandrel)
    try:
        genome = dict(sequences.read_fasta(files["genome"], "genome"))
        records = pombe.read_oridb_pombe(files["oridb"])
        tw = spom.training_windows(genome, records, tandrel)
        grid = pombe_nested.ScanGrid(tandrel, genome, spom.SCAN_WINDOW, spom.SCAN_STEP)
        _, folds, docs = spom.nested_folds(tw, grid, pombe_nested.Known(records), spom.log)
        os.makedirs(args.out, exist_ok=True)
        for chrom, doc in docs.items():
            doc = dict(doc, provenance=spom.loco_provenance(files, code_version, chrom))
            model_file.write_model(os.path.join(args.out, "%s.json" % chrom), doc)
    except (OSError, ValueError, RuntimeError) as e:
        sys.stderr.write("build_spom_loco_models: %s\n" % e)
        return 2
    for chrom, f in folds.items():
        print("%s/%s.json: threshold %.4f" % (args.out, chrom, f["threshold"]))
    return 0


if __name__ == "__main__":
    spom.T0 = time.time()
    sys.exit(main())
