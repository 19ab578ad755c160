#!/usr/bin/python3
"""Leave-one-chromosome-out sequence models: one model file per held-out chromosome, each
trained (ACS matrix, regularisation, calibration, threshold) without that chromosome.

    /usr/bin/python3 tools/models/train_loco_models.py --species cerevisiae --out DIR \\
        [--tandrel build/bin/tandrel] [--data ../shared/data/scer] [--workers 6]

writes DIR/chrI.json ... DIR/chrXVI.json; `tandrel scan --model-file DIR/chrI.json` then
scores chromosome I with a model that never saw it.  Fixed seeds: the same data and
program give the same files.
"""

import os

os.environ["OPENBLAS_NUM_THREADS"] = "1"
os.environ["OMP_NUM_THREADS"] = "1"

import argparse  # noqa: E402
import sys  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # tools/

from training import ROOT, loco_sequence, model_file  # noqa: E402

SPECIES = {"cerevisiae": "scer"}


def loco_documents(tandrel, data_dir, workers):
    """(data, {chrom: (document, choices, rows, probabilities, scan)}) of every fold."""
    data = loco_sequence.Data(data_dir)
    extra = {"tool": "tools/models/train_loco_models.py"}
    return data, loco_sequence.run_loco(tandrel, data_dir, data, workers, extra)


def held_out_document(doc, chrom):
    """A fold's model file: says which chromosome it never saw."""
    doc = dict(doc)
    doc["validation"] = {"figures": [], "notes": [
        "leave-one-chromosome-out model: %s was held out of every choice (ACS matrix, C, "
        "calibration, threshold); use it to score %s only" % (chrom, chrom)],
        "genome_scan": []}
    doc["provenance"] = dict(doc["provenance"], summary=doc["provenance"]["summary"] +
                             "; %s held out" % chrom)
    return doc


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--species", required=True, choices=sorted(SPECIES))
    ap.add_argument("--out", required=True, help="folder for the model files")
    ap.add_argument("--tandrel", default=os.path.join(ROOT, "build", "bin", "tandrel"))
    ap.add_argument("--data", default=None, help="data folder (default ../shared/data/scer)")
    ap.add_argument("--workers", type=int, default=6, help="parallel folds")
    args = ap.parse_args()
    data_dir = args.data or loco_sequence.default_data_dir(ROOT, SPECIES[args.species])
    if not os.access(args.tandrel, os.X_OK):
        sys.exit("train_loco_models: no tandrel program at %s (build first)" % args.tandrel)
    _, folds = loco_documents(os.path.abspath(args.tandrel), data_dir, args.workers)
    os.makedirs(args.out, exist_ok=True)
    for chrom, (doc, choice, _, _, _) in folds.items():
        path = os.path.join(args.out, "%s.json" % chrom)
        model_file.write_model(path, held_out_document(doc, chrom))
        print("%s: C %g, threshold %.3f" % (path, choice["C"], choice["threshold"]))


if __name__ == "__main__":
    main()
