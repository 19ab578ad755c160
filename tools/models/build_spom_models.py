#!/usr/bin/python3
"""Builds the S. pombe model of pelvex (package/models/s_pombe.json), its validation page
(docs/validation/pombe.md with plots and pombe.json) and the held-out test fixture, from the
ASM294v2 genome and the OriDB pombe records.

    /usr/bin/python3 tools/models/build_spom_models.py --tandrel build/bin/tandrel

Origins are the Likely and Confirmed records of at most 1.1 kb, as windows centred on the
record; background windows lie at least 2 kb from every one of the 741 records and never
hold a gap.  Validation leaves each chromosome out and, separately, each block of about
1 Mb (13 blocks).  One block is held out of everything the shipped model learns (fit,
calibration, threshold) and gives the test fixture.  Every random choice comes from fixed
seeds, so a rebuild with the same data, program and SOURCE_DATE_EPOCH gives the same bytes.
"""

import os

# Fixed thread counts: reproducible sums in the linear algebra and a bounded share of cores.
os.environ["OPENBLAS_NUM_THREADS"] = "1"
os.environ["OMP_NUM_THREADS"] = "4"

import argparse  # noqa: E402
import json  # noqa: E402
import sys  # noqa: E402
import tempfile  # noqa: E402
import time  # noqa: E402

import numpy as np  # noqa: E402
from sklearn.metrics import roc_auc_score  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # tools/

from training import (ROOT, model_file, modeling, pipeline, pombe, pombe_nested,  # noqa: E402
                      pombe_report, pombe_scan, pombe_sequence, scan_trees, sequence_model,
                      sequences, settings, validation, windows)
import validate_scan  # noqa: E402  (beside this script)
from training.settings import AT_TOLERANCE, C, MARGIN, TRANSFORM  # noqa: E402
from pelvex_domain import FEATURE_COUNT, PSEKNC_COUNT  # noqa: E402  (through training)

LENGTHS = settings.SPOM_LENGTHS
NEG_AT, NEG_RANDOM = settings.SPOM_AT_MATCHED_PER_ORIGIN, settings.RANDOM_PER_ORIGIN
# An AT-matched pair counts in the AT-matched figures only when the background window's AT
# share lies this close to the origin window's: the genome outside the origins holds too few
# windows as AT-rich as the richest islands, and a looser pair would reward AT itself.
AT_PAIR_LIMIT = settings.SPOM_AT_PAIR_LIMIT
HELD_OUT_BLOCK = "III:1"
FIXTURE_LENGTH, FIXTURE_ORIGINS = 500, 6
SCAN_WINDOW, SCAN_STEP = 300, 50
SEQUENCE_C = settings.SPOM_SEQUENCE_C
# The sequence model reads the AT-island features of its window and of the window's
# surroundings, this many bases each side: a 300-bp window is hardly more AT-rich at an
# origin than elsewhere, the island around it is.
CONTEXT_FLANK = 500
SEED = 20251107
# Threads of the program's scans in a build (the training's own share of the machine).
SCAN_THREADS = 4

DATA_FILES = (("genome", "ASM294v2_genome.fa.gz"), ("oridb", "oridb_sp_origins.tsv"))


def log(msg):
    print("[%7.1fs] %s" % (time.time() - T0, msg), flush=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--tandrel", required=True, help="the tandrel program (computes features)")
    ap.add_argument("--data", default=os.path.join(os.path.dirname(ROOT), "shared", "data", "spom"))
    ap.add_argument("--package", default=os.path.join(ROOT, "package"))
    ap.add_argument("--docs", default=os.path.join(ROOT, "docs", "validation"))
    ap.add_argument("--fixtures", default=os.path.join(ROOT, "tests", "package", "fixtures"))
    ap.add_argument("--cache", default=None, help="folder for cached feature matrices")
    ap.add_argument("--no-scan", action="store_true",
                    help="skip the genome scan of the feature-file model (the slow part)")
    ap.add_argument("--loco-models", metavar="DIR",
                    help="also write the sequence models of the leave-one-chromosome-out scan "
                         "as DIR/<chromosome>.json")
    args = ap.parse_args()
    tandrel = os.path.abspath(args.tandrel)
    # Read before this run writes any file of the tree, so that it names the code as it was.
    args.code_version = pipeline.committed_code_version(tandrel)

    files = {k: os.path.join(args.data, v) for k, v in DATA_FILES}
    genome = dict(sequences.read_fasta(files["genome"], "genome"))
    records = pombe.read_oridb_pombe(files["oridb"])
    chosen = pombe.positive_records(records)
    origins = pombe.as_origins(chosen)
    gaps = pombe.n_runs(genome)
    sites = list(records) + gaps
    counts = pombe.blocks(genome)
    log("data: %d chromosomes, %d OriDB records, %d origins (%d Likely, %d Confirmed), %d gaps"
        % (len(genome), len(records), len(origins),
           sum(r.status == "Likely" for r in chosen), sum(r.status == "Confirmed" for r in chosen),
           len(gaps)))
    results = {"settings": {
        "lengths": list(LENGTHS), "centring": "midpoint",
        "negatives_at_matched_per_origin": NEG_AT, "negatives_random_per_origin": NEG_RANDOM,
        "at_tolerance": AT_TOLERANCE, "at_pair_limit": AT_PAIR_LIMIT, "margin": MARGIN,
        "C": C, "transform": TRANSFORM, "max_origin_length": pombe.MAX_POSITIVE_LENGTH,
        "block_length": pombe.BLOCK_LENGTH, "held_out_block": HELD_OUT_BLOCK,
        "scan_window": SCAN_WINDOW, "scan_step": SCAN_STEP, "seed": SEED}}
    results["data"] = {
        "records": len(records), "origins": len(origins),
        "status_counts": {s: sum(r.status == s for r in records)
                          for s in ("Confirmed", "Likely", "Dubious")},
        "origins_by_status": {s: sum(r.status == s for r in chosen) for s in ("Confirmed", "Likely")},
        "gaps": len(gaps), "gap_bases": sum(g.end - g.start for g in gaps),
        "genome_length": sum(len(s) for s in genome.values()),
        "blocks": sum(counts.values())}

    all_ws, pair_ok, worst = [], [], {}
    for L in LENGTHS:
        bg = windows.Background(genome, sites, MARGIN, L)
        if L == LENGTHS[0]:
            results["data"]["background_bases"] = bg.allowed_bases
        pos, at_neg, diffs, rand_neg = pombe.sample_windows(genome, bg, origins, L, SEED + L,
                                                           NEG_AT, NEG_RANDOM, AT_TOLERANCE)
        all_ws += pos + at_neg + rand_neg
        pair_ok += [True] * len(pos) + [d <= AT_PAIR_LIMIT + 1e-12 for d in diffs] + \
            [True] * len(rand_neg)
        worst[str(L)] = {"largest_difference": max(diffs),
                         "pairs_within_limit": int(sum(d <= AT_PAIR_LIMIT + 1e-12 for d in diffs)),
                         "pairs": len(diffs)}
    results["at_matching"] = worst
    ws = pipeline.WindowSet.from_windows(genome, all_ws, tandrel, args.cache)
    loco = ws.groups.copy()
    block = np.array([pombe.window_block(w.chrom, w.start, w.end, counts) for w in all_ws])
    held = pombe.held_out_mask(all_ws, HELD_OUT_BLOCK, counts, MARGIN)
    pair_ok = np.array(pair_ok)
    log("features: %d windows (x2 strands)" % len(ws))

    # Origins whose AT-matched partner is too far in AT leave the AT-matched figures.
    at_mask = ((ws.kinds == "origin") & pombe.pair_ok_for_origins(ws, pair_ok)) | \
        ((ws.kinds == "at-matched") & pair_ok)
    rand_mask = (ws.kinds == "origin") | (ws.kinds == "random")
    masks = {"AT-matched": at_mask, "random": rand_mask}
    rng = np.random.default_rng(SEED)
    make = lambda: modeling.LogisticModel(C=C, transform=TRANSFORM)  # noqa: E731

    # 1. Cross-validation of the shipped configuration, two ways.
    oof = {}
    for scheme, groups in (("chromosome", loco), ("block", block)):
        ws.groups = groups
        oof[scheme], _ = pipeline.cross_validate(ws, make)
    ws.groups = loco
    # Calibration and threshold learn from the out-of-fold scores of the blocked folds
    # outside the held-out block only.
    fit_rows = ~held
    a, b = modeling.platt(oof["block"][fit_rows], ws.y[fit_rows])
    prob = {k: modeling.sigmoid(a * v + b) for k, v in oof.items()}
    thr = validation.youden_threshold(ws.y[fit_rows], prob["block"][fit_rows])
    figs = []
    for scheme, groups, label in (("chromosome", loco, "leave-one-chromosome-out"),
                                  ("block", block, "blocked 1-Mb cross-validation")):
        for neg, m in masks.items():
            f = validation.evaluate("S. pombe, %s, %s background" % (label, neg), ws.y[m],
                                    prob[scheme][m], groups[m], thr, rng,
                                    "origin windows of %s bp centred on the record"
                                    % "/".join(map(str, LENGTHS)))
            f["at_only_auc"] = float(roc_auc_score(ws.y[m], ws.at[m]))
            f["per_length_auc"] = {str(L): float(roc_auc_score(ws.y[m & (ws.lengths == L)],
                                                               oof[scheme][m & (ws.lengths == L)]))
                                   for L in LENGTHS}
            figs.append(f)
    results["features_model"] = {"figures": figs, "calibration": [a, b], "threshold": thr}
    for f in figs:
        log("%s: AUC %.3f (AT alone %.3f)" % (f["name"], f["auc"], f["at_only_auc"]))

    # 2. What each part of the feature file adds (blocked folds).
    results["feature_groups"] = feature_groups(ws, block, masks)

    # 3. The shipped model: everything outside the held-out block.
    train_rows = np.flatnonzero(fit_rows)
    X, y = ws.training_rows(train_rows)
    final = make().fit(X, y)
    provenance = {
        "summary": "S. pombe model: logistic regression on log(1 + value) of the 550 feature "
                   "values, standardised; Platt-calibrated",
        "trained_on_species": "Schizosaccharomyces pombe",
        "training_data_summary": (
            "%d OriDB pombe Likely and Confirmed records of at most %d bp (block %s held out) "
            "as windows of %s bp centred on the record, both strands; %d AT-matched and %d "
            "random background windows per origin and length, >= %d bp from all %d records "
            "and free of gaps (ASM294v2)"
            % (len({w.source for i, w in enumerate(all_ws) if w.label == 1 and not held[i]}),
               pombe.MAX_POSITIVE_LENGTH, HELD_OUT_BLOCK, "/".join(map(str, LENGTHS)),
               NEG_AT, NEG_RANDOM, MARGIN, len(records))),
        "training_data": [{"file": os.path.basename(p), "sha256": sequences.sha256_of(p)}
                          for p in files.values()],
        "training_windows": {"origins": int((y == 1).sum()), "background": int((y == 0).sum()),
                             "lengths": list(LENGTHS)},
        "tool": "tools/models/build_spom_models.py",
        "date": pipeline.build_date(),
        "code_version": args.code_version,
        "seed": SEED,
    }
    notes = ["cross-validation leaving out each of the 3 chromosomes, and each of %d blocks of "
             "about 1 Mb; threshold %.3f from Youden's J on the blocked out-of-fold "
             "probabilities; AT-matched figures keep the pairs within %.2f AT; sensitivity, "
             "specificity, accuracy and MCC weigh origins and background equally"
             % (sum(counts.values()), thr, AT_PAIR_LIMIT)]
    doc = pipeline.model_document(0, final, a, b, thr, provenance, figs, notes)
    path = os.path.join(args.package, "models", "s_pombe.json")
    model_file.write_model(path, doc)
    ref = modeling.sigmoid(a * final.decision_function(ws.X) + b)
    worst_export = pipeline.check_export(doc, path, ws.X, ref)
    log("wrote %s (export check: largest difference %.2g)" % (path, worst_export))
    results["held_out"] = held_out_figures(ws, held, masks, final, a, b, thr, rng)
    results["fixture"] = write_fixture(genome, sites, origins, counts, tandrel, final, a, b, thr,
                                       args.fixtures)
    results["model"] = {"threshold": thr, "calibration": [a, b],
                        "file": "package/models/s_pombe.json", "provenance": provenance}

    # 4. Genome scale: every chromosome scanned by the model trained without it.
    curves = {"%s, %s" % (s, n): (ws.y[m], prob[s][m])
              for s in ("block", "chromosome") for n, m in masks.items()}
    if not args.no_scan:
        results["features_scan"] = pombe_scan.loco_feature_scan(
            genome, records, ws, loco, block, make, args.package, tandrel, SCAN_WINDOW,
            SCAN_STEP, log)

    # 5. The sequence model on the scan windows.
    seq_curves, track = sequence_stage(genome, records, files, ws, loco, block, held, masks,
                                       rng, tandrel, args, results, all_ws)
    # 6. The shipped sequence model: every choice made on inner folds.
    nested_stage(genome, records, files, tandrel, args, results, rng)
    os.makedirs(args.docs, exist_ok=True)
    pombe_report.write_report(args.docs, results, curves, seq_curves, track, records)
    with open(os.path.join(args.docs, "pombe.json"), "w") as f:
        f.write(model_file.model_text(results))
    log("wrote the report in %s" % args.docs)


def context_matrix(tandrel, genome, wins):
    """The AT-island features of each window's context: the window widened by CONTEXT_FLANK
    bases each side, cut at the chromosome's ends and at gaps (as the program cuts it)."""
    import pelvex_sequence
    return pombe_sequence.feature_matrix(tandrel, [
        pelvex_sequence.context_of(genome[w.chrom], w.start, w.end - w.start, CONTEXT_FLANK)
        for w in wins])


def sequence_stage(genome, records, files, ws, loco, block, held, masks, rng, tandrel, args,
                   results, all_ws):
    """Trains, validates and writes the sequence model (s_pombe_sequence.json) on the
    SCAN_WINDOW-bp windows of the training set; returns its curves for the plots."""
    rows = np.flatnonzero(ws.lengths == SCAN_WINDOW)
    y, kinds = ws.y[rows], ws.kinds[rows]
    g_chrom, g_block, h = loco[rows], block[rows], held[rows]
    m = {k: v[rows] for k, v in masks.items()}
    alone = pombe_sequence.feature_matrix(tandrel, [ws.seqs[i] for i in rows])
    X = np.hstack([alone, context_matrix(tandrel, genome, [all_ws[i] for i in rows])])
    make = lambda: sequence_model.SequenceLR(C=SEQUENCE_C)  # noqa: E731
    oof = {"chromosome": pombe_sequence.cross_validate(X, y, g_chrom, make),
           "block": pombe_sequence.cross_validate(X, y, g_block, make)}
    log("sequence model: %d windows of %d bp, %d AT-island features"
        % (len(rows), SCAN_WINDOW, X.shape[1]))

    # What each feature adds, and what the 550 values would add on top.
    # (the 550 values as the feature-file model reads them: NaN Markov values at the
    # column median, log(1 + x); strong regularisation as there)
    comp = np.array(ws.X[rows], dtype=float)
    comp = np.where(np.isnan(comp), np.nanmedian(comp, axis=0), comp)
    Z = np.hstack([X, np.log1p(comp)])
    results["sequence_features"] = pombe_sequence.feature_report(
        X, y, g_block, m, make,
        extra=[("AT-island features and the 550 feature-file values", Z,
                lambda: sequence_model.SequenceLR(C=C)),
               ("the window's 12 AT-island features alone (no context)", alone, make),
               ("the context's 12 AT-island features alone", X[:, alone.shape[1]:], make),
               ("window AT share alone", X[:, :1], make)])
    for row in results["sequence_features"][:3]:
        log("  %s: random %.3f, AT-matched %.3f" % (row["feature"], row["random"],
                                                    row["AT-matched"]))

    document = sequence_document
    scans, folds, fold_docs = loco_sequence_folds(genome, X, y, g_chrom, g_block, tandrel)
    scan = pombe_scan.summarise(scans, records, SCAN_STEP, folds,
                                sum(len(s) for s in genome.values()))
    results["sequence_scan"] = scan

    # The shipped model: everything outside the held-out block; its threshold from a scan
    # of the same part of the genome.
    fit_rows = ~h
    a, b = modeling.platt(oof["block"][fit_rows], y[fit_rows])
    prob = {k: modeling.sigmoid(a * v + b) for k, v in oof.items()}
    chrom_h, index_h = HELD_OUT_BLOCK.split(":")
    lo_h = int(index_h) * pombe.BLOCK_LENGTH - MARGIN
    trained_genome = {c: (s if c != chrom_h else s[:lo_h]) for c, s in genome.items()}
    final = make().fit(X[fit_rows], y[fit_rows])
    draft = document(final, a, b, 0.5, {"summary": "draft"})
    thr = pombe_sequence.share_threshold_of(tandrel, draft, trained_genome, list(genome),
                                            SCAN_WINDOW, SCAN_STEP)
    figs = []
    for scheme, groups, label in (("chromosome", g_chrom, "leave-one-chromosome-out"),
                                  ("block", g_block, "blocked 1-Mb cross-validation")):
        figs += pombe_sequence.evaluate_sets("S. pombe sequence model, %s" % label, y,
                                             prob[scheme], groups, m, thr, rng, X[:, 0])
    summary = ("S. pombe sequence model as first chosen: logistic regression on 12 AT-island "
               "features of a %d-bp window and the same 12 of its context (%d bases each "
               "side), standardised; Platt-calibrated; threshold for a scan calling %.0f %% of "
               "its windows" % (SCAN_WINDOW, CONTEXT_FLANK, 100 * pombe_scan.TARGET_SHARE))
    ranking = loco_ranking(tandrel, files["genome"], fold_docs)
    results["sequence_ranking"] = ranking
    log("leave-one-chromosome-out ranking: %d regions, top 100: %d on Confirmed or Likely"
        % (ranking["regions"], ranking["top"]["100"]["confirmed_or_likely"]))
    # Kept for comparison only: the shipped file is the nested stage's model.
    results["sequence_model"] = {"figures": figs, "calibration": [a, b], "threshold": thr,
                                 "summary": summary, "C": SEQUENCE_C,
                                 "context_flank": CONTEXT_FLANK,
                                 "target_share": pombe_scan.TARGET_SHARE}
    for f in figs:
        log("%s: AUC %.3f" % (f["name"], f["auc"]))
    # The track of the page: the last chromosome as its fold's scan saw it.
    track = scans[-1]
    return ({"%s, %s" % (s, n): (y[mm], prob[s][mm]) for s in ("block",) for n, mm in m.items()},
            track)


def training_windows(genome, records, tandrel):
    """The SCAN_WINDOW-bp origin and background windows of the sequence model (the same
    windows, from the same seed, as main() samples), with their AT-island features and the
    masks of the AT-matched and random evaluation sets."""
    origins = pombe.as_origins(pombe.positive_records(records))
    bg = windows.Background(genome, list(records) + pombe.n_runs(genome), MARGIN, SCAN_WINDOW)
    pos, at_neg, diffs, rand_neg = pombe.sample_windows(genome, bg, origins, SCAN_WINDOW,
                                                        SEED + SCAN_WINDOW, NEG_AT, NEG_RANDOM,
                                                        AT_TOLERANCE)
    if NEG_AT != 1:
        raise ValueError("the pairs of the AT-matched set take one window per origin")
    wins = pos + at_neg + rand_neg
    ok = np.array([d <= AT_PAIR_LIMIT + 1e-12 for d in diffs])
    n = len(pos)
    at_mask = np.concatenate([ok, ok, np.zeros(len(rand_neg), dtype=bool)])
    rand_mask = np.concatenate([np.ones(n, dtype=bool), np.zeros(len(at_neg), dtype=bool),
                                np.ones(len(rand_neg), dtype=bool)])
    counts = pombe.blocks(genome)
    alone = pombe_sequence.feature_matrix(tandrel, [windows.window_sequence(genome, w)
                                                    for w in wins])
    return pombe_nested.TrainingWindows(
        tandrel, genome, wins, alone, np.array([w.label for w in wins]),
        {"AT-matched": at_mask, "random": rand_mask}, np.array([w.chrom for w in wins]),
        np.array([pombe.window_block(w.chrom, w.start, w.end, counts) for w in wins]))


def nested_document(model, choice, threshold, provenance, figures=(), notes=(), scan=()):
    """The version-3 sequence-model document of a nested choice: its context flank (none
    for 0), its learner (logistic or boosted trees) and its end rule."""
    if choice["kind"] == "logistic":
        doc = sequence_model.document(0, pipeline.SPECIES[0], pombe_sequence.DEFINITION, model,
                                      choice["a"], choice["b"], threshold, provenance, figures,
                                      notes, window=(SCAN_WINDOW, SCAN_STEP), genome_scan=scan)
    else:
        doc = _trees_document(model, choice, threshold, provenance, figures, notes, scan)
    ends = None
    if choice["distance"] > 0:
        ends = {"distance": int(choice["distance"]), "penalty": float(choice["penalty"]),
                "min_length": scan_trees.CHROMOSOME_MIN_LENGTH}
    doc.update(format_version=3,
               context={"flank": int(choice["flank"])} if choice["flank"] else None,
               chromosome_ends=ends, default_for=["scan"])
    return doc


def _trees_document(model, choice, threshold, provenance, figures, notes, scan):
    return {"format_version": 3, "kind": "sequence", "species_index": 0,
            "species": pipeline.SPECIES[0], "validated": True, "warning": "",
            "window": {"length": SCAN_WINDOW, "step": SCAN_STEP},
            "features": pombe_sequence.DEFINITION, "composition": None, "transform": None,
            "classifier": scan_trees.export_trees(model),
            "calibration": {"kind": "platt", "a": choice["a"], "b": choice["b"]},
            "threshold": threshold, "provenance": provenance,
            "validation": {"figures": list(figures), "notes": list(notes),
                           "genome_scan": list(scan)}}


def document_scores(doc, X, to_end):
    """Probabilities of feature rows under a written document, in the evaluators' order
    (standardised terms or tree leaves added one by one, then the end rule, then the
    calibration); numpy's exp may differ from the program's in the last bit, which moves a
    share threshold by no more."""
    d = sequence_model.rounded(doc)
    X = np.asarray(X, dtype=float)
    c = d["classifier"]
    if c["kind"] == "trees":
        s = scan_trees.tree_scores(c, X)
    else:
        mean, scale = d["transform"]["mean"], d["transform"]["scale"]
        s = np.full(len(X), float(c["intercept"]))
        for i, w in enumerate(c["coef"]):
            s = s + w * ((X[:, i] - mean[i]) / scale[i])
    e = d.get("chromosome_ends")
    if e:
        s = scan_trees.with_ends(s, to_end, e["distance"], e["penalty"])
    t = d["calibration"]["a"] * s + d["calibration"]["b"]
    with np.errstate(over="ignore"):
        return np.where(t >= 0, 1.0 / (1.0 + np.exp(-t)), np.exp(t) / (1.0 + np.exp(t)))


def nested_folds(tw, grid, known, log):
    """Leave-one-chromosome-out with every choice nested: for each chromosome, the choices
    made on inner blocks of the others, the model fitted on the others, its threshold calling
    the chosen share of their scan windows; returns the held-out probabilities of the
    training windows, the fold choices and the fold documents."""
    prob = np.full(len(tw.y), np.nan)
    folds, docs = {}, {}
    for chrom in tw.genome:
        log("  nested fold without %s" % chrom)
        train = tw.chrom != chrom
        allowed = grid.chrom != chrom
        choice = pombe_nested.choose(tw, grid, train, allowed, known, log)
        X, G = tw.matrix(choice["flank"]), grid.matrix(choice["flank"])
        model = pombe_nested.make_learner(choice["kind"], choice["C"])().fit(X[train],
                                                                             tw.y[train])
        doc = nested_document(model, choice, 0.5, {"summary": "fold without chromosome %s"
                                                              % chrom})
        doc["threshold"] = pombe_scan.share_threshold(
            document_scores(doc, G[allowed], grid.to_end[allowed]), choice["share"])
        test = ~train
        prob[test] = document_scores(doc, X[test], np.full(int(test.sum()), 1 << 40))
        folds[chrom] = dict(choice, threshold=doc["threshold"])
        docs[chrom] = doc
    return prob, folds, docs


def nested_stage(genome, records, files, tandrel, args, results, rng):
    """The shipped sequence model and its validation with every choice nested (module
    training.pombe_nested): nested leave-one-chromosome-out figures, the ranking of its scan
    and its precision by rank, then the model of everything outside the held-out block with
    the choices made on that block's complement alone."""
    tw = training_windows(genome, records, tandrel)
    grid = pombe_nested.ScanGrid(tandrel, genome, SCAN_WINDOW, SCAN_STEP)
    known = pombe_nested.Known(records)
    log("nested choice: %d training windows, %d scan windows" % (len(tw.y), len(grid)))
    prob, folds, fold_docs = nested_folds(tw, grid, known, log)
    figs = []
    for neg, m in tw.masks.items():
        f = validation.evaluate("S. pombe sequence model, nested leave-one-chromosome-out, %s "
                                "background" % neg, tw.y[m], prob[m], tw.chrom[m], 0.5, rng, "")
        f["at_only_auc"] = float(roc_auc_score(tw.y[m], tw.alone[m, 0]))
        figs.append(f)
        log("%s: AUC %.3f" % (f["name"], f["auc"]))
    ranking = loco_ranking(tandrel, files["genome"], fold_docs)
    log("nested leave-one-chromosome-out ranking: %d regions, top 100: %d on Confirmed or "
        "Likely" % (ranking["regions"], ranking["top"]["100"]["confirmed_or_likely"]))
    # The same fold models without their end rules (as `tandrel scan --no-ends` scores).
    if any(f["distance"] for f in folds.values()):
        no_ends = loco_ranking(tandrel, files["genome"],
                               {c: dict(d, chromosome_ends=None) for c, d in fold_docs.items()})
    else:
        no_ends = ranking
    log("  without the end rules: top 100: %d on Confirmed or Likely"
        % no_ends["top"]["100"]["confirmed_or_likely"])

    # The shipped model: the same procedure on everything outside the held-out block.
    counts = pombe.blocks(genome)
    chrom_h, index_h = HELD_OUT_BLOCK.split(":")
    lo_h = int(index_h) * pombe.BLOCK_LENGTH - MARGIN
    rows = ~pombe.held_out_mask(tw.wins, HELD_OUT_BLOCK, counts, MARGIN)
    allowed = ~((grid.chrom == chrom_h) & (grid.start + SCAN_WINDOW > lo_h))
    log("  shipped model (block %s held out)" % HELD_OUT_BLOCK)
    choice = pombe_nested.choose(tw, grid, rows, allowed, known, log)
    multi = pombe_nested.multi_context_report(tw, rows)
    X, G = tw.matrix(choice["flank"]), grid.matrix(choice["flank"])
    final = pombe_nested.make_learner(choice["kind"], choice["C"])().fit(X[rows], tw.y[rows])
    provenance = {
        "summary": "S. pombe sequence model: %s on 12 AT-island features of a %d-bp window%s "
                   "(AT profile, A/T asymmetry, poly(dA:dT) tracts and A/T runs); "
                   "Platt-calibrated; threshold for a scan calling %.1f %% of its windows%s; "
                   "every choice made on inner 1-Mb blocks"
                   % ("boosted regression trees" if choice["kind"] == "trees" else
                      "logistic regression (C = %g, standardised)" % choice["C"], SCAN_WINDOW,
                      " and the same 12 of its context (%d bases each side)" % choice["flank"]
                      if choice["flank"] else "", 100 * choice["share"],
                      "; windows within %d bases of a chromosome end lose %g"
                      % (choice["distance"], choice["penalty"]) if choice["distance"] else ""),
        "trained_on_species": "Schizosaccharomyces pombe",
        "training_data_summary": (
            "%d OriDB pombe Likely and Confirmed records of at most %d bp (block %s held out) "
            "as %d-bp windows centred on the record; %d AT-matched and %d random background "
            "windows per origin, >= %d bp from all %d records and free of gaps (ASM294v2)"
            % (int(np.sum(rows & (tw.y == 1))), pombe.MAX_POSITIVE_LENGTH, HELD_OUT_BLOCK,
               SCAN_WINDOW, NEG_AT, NEG_RANDOM, MARGIN, len(records))),
        "training_data": [{"file": os.path.basename(p), "sha256": sequences.sha256_of(p)}
                          for p in files.values()],
        "training_windows": {"origins": int(np.sum(rows & (tw.y == 1))),
                             "background": int(np.sum(rows & (tw.y == 0))),
                             "lengths": [SCAN_WINDOW]},
        "tool": "tools/models/build_spom_models.py",
        "date": pipeline.build_date(),
        "code_version": args.code_version,
        "seed": SEED,
    }
    notes = ["nested leave-one-chromosome-out: for each held-out chromosome the context, "
             "learner, calibration, threshold share and end rule were chosen on inner 1-Mb "
             "blocks of the other two (docs/validation/pombe.md); AT-matched figures keep the "
             "pairs within %.2f AT" % AT_PAIR_LIMIT]
    genome_scan = [dict({k: ranking[k] for k in ("share_called", "share_of_windows_called",
                                                 "window_precision", "region_precision",
                                                 "windows", "regions", "top")},
                        name="nested leave-one-chromosome-out scan by tandrel scan, %d-bp "
                             "windows every %d bp, each fold at its share threshold"
                             % (SCAN_WINDOW, SCAN_STEP))]
    doc = nested_document(final, choice, 0.5, provenance, figs, notes, genome_scan)
    doc["threshold"] = pombe_scan.share_threshold(
        document_scores(doc, G[allowed], grid.to_end[allowed]), choice["share"])
    doc["rank_precision"] = scan_trees.rank_precision_field(ranking["rank_precision"],
                                                            "docs/validation/pombe.md")
    path = os.path.join(args.package, "models", "s_pombe_sequence.json")
    model_file.write_model(path, doc)
    worst = check_grid_export(tandrel, path, doc, grid, G)
    log("wrote %s (threshold %.3f; the program and the training code agree to %.2g)"
        % (path, doc["threshold"], worst))
    if args.loco_models:
        os.makedirs(args.loco_models, exist_ok=True)
        for chrom, fdoc in fold_docs.items():
            fdoc = dict(fdoc, provenance=loco_provenance(files, args.code_version, chrom))
            model_file.write_model(os.path.join(args.loco_models, "%s.json" % chrom), fdoc)
        log("wrote %d leave-one-chromosome-out models in %s" % (len(fold_docs), args.loco_models))
    results["nested"] = {"figures": figs, "folds": folds, "ranking": ranking,
                         "ranking_without_ends": no_ends, "multi_context": multi,
                         "shipped": dict(choice, threshold=doc["threshold"],
                                         file="package/models/s_pombe_sequence.json",
                                         provenance=provenance),
                         "grid": {"flanks": list(pombe_nested.FLANKS),
                                  "learners": [n for n, _, _ in pombe_nested.LEARNERS],
                                  "shares": list(pombe_nested.SHARES),
                                  "ends": pombe_nested.END_GRID}}


def check_grid_export(tandrel, path, doc, grid, G, every=100):
    """pelvex's probabilities (the program gives the same bits:
    tests/package/test_sequence_model.py) of every `every`-th scan window, its context read
    from its chromosome and the end rule applied, under the written file, against the
    training code's from the grid's features; raises when any differs by more than 1e-9."""
    import pelvex_sequence
    pick = np.arange(0, len(grid), every)
    with open(path) as f:
        m = pelvex_sequence.SequenceModel(json.load(f), path)
    got = np.array([m.probability_in_record(grid.genome[grid.chrom[i]], int(grid.start[i]),
                                            SCAN_WINDOW, True) for i in pick])
    want = document_scores(doc, G[pick], grid.to_end[pick])
    worst = float(np.max(np.abs(got - want)))
    if worst > 1e-9:
        raise RuntimeError("the sequence model file differs from the fitted one by %.3g" % worst)
    return worst


def sequence_document(model, a, b, thr, provenance, figures=(), notes=(), scan=()):
    """A version-3 S. pombe sequence-model document of the AT-island family that reads the
    window's context."""
    doc = sequence_model.document(0, pipeline.SPECIES[0], pombe_sequence.DEFINITION, model,
                                  a, b, thr, provenance, figures, notes,
                                  window=(SCAN_WINDOW, SCAN_STEP), genome_scan=scan)
    # Genome scans read each window in its chromosome, context and all; a sequence given
    # alone is its own context, for which the feature-file model (p0) validates better.
    doc.update(format_version=3, context={"flank": CONTEXT_FLANK}, chromosome_ends=None,
               default_for=["scan"])
    return doc


def loco_sequence_folds(genome, X, y, g_chrom, g_block, tandrel):
    """Leave-one-chromosome-out sequence models: for each chromosome, a model fitted on the
    others, calibrated by an inner blocked cross-validation over them and thresholded on a
    scan of them, then the scan of the chromosome itself. Returns the scans (with the
    balanced and share thresholds), the fold summaries and the fold documents."""
    make = lambda: sequence_model.SequenceLR(C=SEQUENCE_C)  # noqa: E731
    segments = pombe.acgt_segments(genome, SCAN_WINDOW)
    scans, folds, fold_docs = [], [], {}
    for chrom in genome:
        train = g_chrom != chrom
        inner = pombe_sequence.cross_validate(X[train], y[train], g_block[train], make)
        a, b = modeling.platt(inner, y[train])
        balanced = validation.youden_threshold(y[train], modeling.sigmoid(a * inner + b))
        model = make().fit(X[train], y[train])
        doc = sequence_document(model, a, b, 0.5,
                                {"summary": "fold without chromosome %s" % chrom})
        t_share = pombe_sequence.share_threshold_of(
            tandrel, doc, genome, [c for c in genome if c != chrom], SCAN_WINDOW, SCAN_STEP)
        doc["threshold"] = t_share
        mine = pombe_sequence.scan_probabilities(
            tandrel, doc, [sg for sg in segments if sg[0] == chrom], SCAN_WINDOW, SCAN_STEP)
        scans.append((pombe_scan.ScanWindows(chrom, [q[1] for q in mine], [q[2] for q in mine],
                                             [q[3] for q in mine]), balanced, t_share))
        folds.append({"chromosome": chrom, "balanced_threshold": balanced,
                      "share_threshold": t_share})
        fold_docs[chrom] = doc
        log("  sequence scan of %s: %d windows, thresholds %.3f (balanced), %.3f (share)"
            % (chrom, len(mine), balanced, t_share))
    return scans, folds, fold_docs


def loco_ranking(tandrel, genome_path, fold_docs):
    """Each chromosome scanned by `tandrel scan` with the model of its fold (`fold_docs`,
    chromosome: document), the regions of all chromosomes ranked together by peak as
    docs/validation/scan.md ranks them; returns the ranking's precision by rank
    (`rank_precision` of a model file) and its top counts."""
    confirmed, likely, _ = validate_scan.spom_origins()
    with tempfile.TemporaryDirectory(prefix="pombe-ranking-") as tmp:
        folder = os.path.join(tmp, "models")
        os.makedirs(folder)
        for chrom, doc in fold_docs.items():
            model_file.write_model(os.path.join(folder, "%s.json" % chrom), doc)
        lengths, found, track, _, _ = validate_scan.scan_genome(
            tandrel, "pombe", genome_path, tmp, folder, SCAN_THREADS, "spom")
    regions = [(g["chrom"], g["start"], g["end"], g["peak"], None) for g in found]
    # The track gives each window's probability over its central step (to 4 decimals, so a
    # window within 0.00005 of its threshold may count on the wrong side).
    reach = (SCAN_WINDOW - SCAN_STEP) // 2
    called = [(c, s - reach, e + reach) for c, s, e, p in track
              if p >= fold_docs[c]["threshold"]]
    size = dict(lengths)
    return {"regions": len(regions), "rank_precision": scan_trees.rank_precision(regions, likely),
            "top": scan_trees.top_counts(regions, confirmed, likely),
            "share_called": sum(e - s for _, s, e, _, _ in regions) / sum(size.values()),
            "region_precision": (sum(likely.overlaps(c, s, e) for c, s, e, _, _ in regions)
                                 / len(regions)) if regions else 0.0,
            "windows": len(track),
            "share_of_windows_called": len(called) / len(track) if track else 0.0,
            "window_precision": (sum(likely.overlaps(c, s, e) for c, s, e in called)
                                 / len(called)) if called else 0.0,
            "top100_within_50kb_of_an_end": int(sum(
                min(s, size[c] - e) < 50000 for c, s, e, _, _ in regions[:100])),
            "top100_off_origins_within_50kb_of_an_end": int(sum(
                min(s, size[c] - e) < 50000 and not likely.overlaps(c, s, e)
                for c, s, e, _, _ in regions[:100]))}


def loco_provenance(files, code_version, chrom):
    return {"summary": "S. pombe sequence model without chromosome %s, for leave-one-"
                       "chromosome-out validation only (every choice made on inner blocks of "
                       "the other chromosomes; threshold from a scan of them)" % chrom,
            "trained_on_species": "Schizosaccharomyces pombe",
            "training_data": [{"file": os.path.basename(p), "sha256": sequences.sha256_of(p)}
                              for p in files.values()],
            "held_out_chromosome": chrom,
            "tool": "tools/models/build_spom_models.py",
            "date": pipeline.build_date(),
            "code_version": code_version,
            "seed": SEED}


def check_sequence_export(path, doc, genome, wins, X):
    """pelvex's probabilities of the windows `wins` in their chromosomes under the written
    file (the program gives the same bits: tests/package/test_sequence_model.py) against
    the training code's; raises when any differs by more than 1e-9."""
    import pelvex_sequence
    want = sequence_model.probabilities_from_document(doc, X)
    with open(path) as f:
        m = pelvex_sequence.SequenceModel(json.load(f), path)
    got = np.array([m.probability_in_record(genome[w.chrom], w.start, w.end - w.start)
                    for w in wins])
    worst = float(np.max(np.abs(got - want)))
    if worst > 1e-9:
        raise RuntimeError("the sequence model file differs from the fitted one by %.3g" % worst)
    return worst


def feature_groups(ws, groups, masks):
    """Blocked-CV AUC of models that see only part of the feature file (the rest zeroed),
    and of the AT share alone."""
    parts = (("AT share alone", None),
             ("trinucleotide composition (positions 0-63)", slice(0, 64)),
             ("PseKNC correlation terms (positions 64-%d)" % (PSEKNC_COUNT - 1),
              slice(64, PSEKNC_COUNT)),
             ("all %d PseKNC values" % PSEKNC_COUNT, slice(0, PSEKNC_COUNT)),
             ("%d Markov values" % (FEATURE_COUNT - PSEKNC_COUNT),
              slice(PSEKNC_COUNT, FEATURE_COUNT)),
             ("all %d values (shipped)" % FEATURE_COUNT, slice(0, FEATURE_COUNT)))
    out = []
    saved_groups, saved = ws.groups, (ws.X, ws.Xrc)
    ws.groups = groups
    try:
        for name, cols in parts:
            row = {"features": name}
            for neg, m in masks.items():
                if cols is None:
                    row[neg] = float(roc_auc_score(ws.y[m], ws.at[m]))
                    continue
                keep = np.zeros(FEATURE_COUNT, dtype=bool)
                keep[cols] = True
                ws.X = np.where(keep, saved[0], 0.0)
                ws.Xrc = np.where(keep, saved[1], 0.0)
                o, _ = pipeline.cross_validate(
                    ws, lambda: modeling.LogisticModel(C=C, transform=TRANSFORM), train_mask=m)
                row[neg] = float(roc_auc_score(ws.y[m], o[m]))
                ws.X, ws.Xrc = saved
            out.append(row)
            log("  %s: random %.3f, AT-matched %.3f" % (name, row["random"], row["AT-matched"]))
    finally:
        ws.groups = saved_groups
        ws.X, ws.Xrc = saved
    return out


def held_out_figures(ws, held, masks, final, a, b, thr, rng):
    """The shipped model on the held-out block, which it never saw."""
    out = []
    p = modeling.sigmoid(a * final.decision_function(ws.X) + b)
    for neg, m in masks.items():
        mm = m & held
        f = validation.evaluate("shipped model on block %s (held out), %s background"
                                % (HELD_OUT_BLOCK, neg), ws.y[mm], p[mm], ws.groups[mm], thr,
                                rng, "")
        f["at_only_auc"] = float(roc_auc_score(ws.y[mm], ws.at[mm]))
        out.append(f)
    return out


def write_fixture(genome, sites, origins, counts, tandrel, final, a, b, thr, folder):
    """The first origins of the held-out block as windows placed like the training windows,
    each with one AT-matched and one random background window from the same block."""
    chrom, index = HELD_OUT_BLOCK.split(":")
    lo = int(index) * pombe.BLOCK_LENGTH
    region = {chrom: genome[chrom]}
    inside = sorted((o for o in origins if o.chrom == chrom and o.start >= lo + MARGIN),
                    key=lambda o: o.start)[:FIXTURE_ORIGINS]
    pos = windows.origin_windows(inside, [], region, FIXTURE_LENGTH, "midpoint", 0)
    # Background only from the held-out block: everything before it is blocked as a site.
    blocked = list(sites) + [sequences.Interval(chrom, 0, lo, "", ".")]
    bg = windows.Background(region, blocked, MARGIN, FIXTURE_LENGTH)
    ats = [sequences.at_fraction(windows.window_sequence(region, w)) for w in pos]
    rng = np.random.default_rng(SEED + 11)
    at_neg, _ = bg.sample_at_matched(ats, 1, rng, AT_TOLERANCE)
    rand_neg = bg.sample_random([chrom] * len(pos), 1, rng)
    records = [("origin_%s_%s" % (o.accession, windows.region_name(w.chrom, w.start, w.end)),
                windows.window_sequence(region, w)) for w, o in zip(pos, inside)]
    records += [("%s_%s" % (w.source, windows.region_name(w.chrom, w.start, w.end)),
                 windows.window_sequence(region, w)) for w in at_neg + rand_neg]
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "spom_heldout.fa")
    sequences.write_fasta(path, records)
    fx = pipeline.WindowSet([n for n, _ in records], [s for _, s in records],
                            [1 if n.startswith("origin") else 0 for n, _ in records],
                            [chrom] * len(records), ["fixture"] * len(records), tandrel, rc=False)
    p = modeling.sigmoid(a * final.decision_function(fx.X) + b)
    log("fixture %s: origins %s, background %s" % (path, np.round(p[fx.y == 1], 3),
                                                    np.round(p[fx.y == 0], 3)))
    return {"file": "tests/package/fixtures/spom_heldout.fa", "length": FIXTURE_LENGTH,
            "records": [{"name": n, "probability": float(q), "call": int(q >= thr)}
                        for (n, _), q in zip(records, p)]}


if __name__ == "__main__":
    T0 = time.time()
    main()
