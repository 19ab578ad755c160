#!/usr/bin/python3
"""Builds the shipped pelvex models, their validation report and the held-out test fixture
from the S. cerevisiae data (R64 genome, OriDB, SGD ARS and ACS).

    /usr/bin/python3 tools/models/build_scer_models.py --tandrel build/bin/tandrel

writes package/models/{s_cerevisiae,k_lactis,p_pastoris}.json (S. pombe has its own model,
tools/models/build_spom_models.py),
docs/validation/report.md with its PNG plots and results.json, and
tests/package/fixtures/scer_chrI_heldout.fa.  Every random choice comes from fixed seeds, so
a rebuild with the same data, program and SOURCE_DATE_EPOCH gives the same bytes.  --quick
leaves out the comparison experiments (window length and centring, model families).
"""

import os

# Fixed thread counts: reproducible sums in the linear algebra, and the 2-core budget.
os.environ["OPENBLAS_NUM_THREADS"] = "1"
os.environ["OMP_NUM_THREADS"] = "2"

import argparse  # noqa: E402
import json  # noqa: E402
import sys  # noqa: E402
import time  # noqa: E402

import numpy as np  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # tools/

from training import (ROOT, dna, features, model_file, modeling, pipeline,  # noqa: E402
                      report, sequences, settings, validation, windows)
from training.settings import AT_TOLERANCE, C, LENGTHS, MARGIN, TRANSFORM  # noqa: E402

NEG_AT, NEG_RANDOM = settings.AT_MATCHED_PER_ORIGIN, settings.RANDOM_PER_ORIGIN
CENTRING, B_SHIFT = "acs-motif", 40
HELD_OUT = "chrI"
FIXTURE_LENGTH, FIXTURE_ORIGINS = 200, 6
SEED = 20240611

WARNING = ("warning: the %s model was trained on S. cerevisiae and is not validated on "
           "this species")


def log(msg):
    print("[%7.1fs] %s" % (time.time() - T0, msg), flush=True)


def sample_set(genome, bg, origins, acs, length, centring, shift, seed, kinds=("at", "random")):
    """Origin windows of one length with their AT-matched and random background windows."""
    rng = np.random.default_rng(seed)
    pos = windows.origin_windows(origins, acs, genome, length, centring, shift)
    ats = [sequences.at_fraction(windows.window_sequence(genome, w)) for w in pos]
    out, worst = list(pos), 0.0
    if "at" in kinds:
        neg, worst = bg.sample_at_matched(ats, NEG_AT, rng, AT_TOLERANCE)
        out += neg
    if "random" in kinds:
        out += bg.sample_random([w.chrom for w in pos], NEG_RANDOM, rng)
    return out, worst


def subset(ws_set, keep):
    """Rows of `ws_set` whose kind is "origin" or in `keep` (a boolean mask)."""
    return (ws_set.kinds == "origin") | np.isin(ws_set.kinds, keep)


def figures_for(name, ws_set, prob, mask, threshold, rng, description):
    return validation.evaluate(name, ws_set.y[mask], prob[mask], ws_set.groups[mask],
                               threshold, rng, description)


def per_length_auc(ws_set, score, mask):
    from sklearn.metrics import roc_auc_score
    out = {}
    for L in sorted(set(ws_set.lengths[mask].tolist())):
        m = mask & (ws_set.lengths == L)
        out[str(L)] = float(roc_auc_score(ws_set.y[m], score[m]))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--tandrel", required=True, help="the tandrel program (computes features)")
    ap.add_argument("--data", default=None)
    ap.add_argument("--package", default=os.path.join(ROOT, "package"))
    ap.add_argument("--docs", default=os.path.join(ROOT, "docs", "validation"))
    ap.add_argument("--fixtures", default=os.path.join(ROOT, "tests", "package", "fixtures"))
    ap.add_argument("--cache", default=None, help="folder for cached feature matrices")
    ap.add_argument("--quick", action="store_true", help="skip the comparison experiments")
    args = ap.parse_args()
    tandrel = os.path.abspath(args.tandrel)
    if args.data is None:
        from training.loco_sequence import default_data_dir
        args.data = default_data_dir(ROOT, "scer")

    files = {k: os.path.join(args.data, v) for k, v in (
        ("genome", "R64_genome.fa.gz"), ("oridb", "oridb_origins.tsv"),
        ("ars", "sgd_ars.bed"), ("acs", "sgd_acs.bed"))}
    genome = sequences.read_genome(files["genome"])
    oridb = sequences.read_oridb(files["oridb"])
    ars = sequences.read_bed(files["ars"])
    acs = sequences.read_bed(files["acs"])
    confirmed = [o for o in oridb if o.v2_status == "C"]
    sites = list(oridb) + list(ars)
    log("data: %d chromosomes, %d OriDB records (%d v2-Confirmed), %d ARS, %d ACS"
        % (len(genome), len(oridb), len(confirmed), len(ars), len(acs)))
    results = {"settings": {
        "lengths": list(LENGTHS), "centring": CENTRING, "b_shift": B_SHIFT,
        "negatives_at_matched_per_origin": NEG_AT, "negatives_random_per_origin": NEG_RANDOM,
        "at_tolerance": AT_TOLERANCE, "margin": MARGIN, "C": C, "transform": TRANSFORM,
        "held_out_chromosome": HELD_OUT, "seed": SEED}}
    centres = [windows.origin_centre(o, acs, CENTRING, B_SHIFT, genome)[1] for o in confirmed]
    results["centring_counts"] = {k: centres.count(k) for k in sorted(set(centres))}

    backgrounds = {}
    for L in LENGTHS:
        backgrounds[L] = windows.Background(genome, sites, MARGIN, L)
    results["background_bases"] = backgrounds[LENGTHS[0]].allowed_bases
    log("background: %.2f Mb at least %d bp from every annotated site"
        % (results["background_bases"] / 1e6, MARGIN))

    # The shipped configuration and its annotation-centred twin (no motif search).
    main_ws, ann_ws, worst_at = [], [], {}
    for L in LENGTHS:
        ws, worst_at[str(L)] = sample_set(genome, backgrounds[L], confirmed, acs, L, CENTRING,
                                          B_SHIFT, SEED + L)
        main_ws += ws
        ws, _ = sample_set(genome, backgrounds[L], confirmed, acs, L, "acs", B_SHIFT,
                           SEED + 7919 + L)
        ann_ws += ws
    main_set = pipeline.WindowSet.from_windows(genome, main_ws, tandrel, args.cache)
    ann_set = pipeline.WindowSet.from_windows(genome, ann_ws, tandrel, args.cache, rc=False)
    results["at_match_worst_difference"] = worst_at
    log("features: %d training windows (x2 strands), %d annotation-centred test windows"
        % (len(main_set), len(ann_set)))

    rng = np.random.default_rng(SEED)
    make = lambda: modeling.LogisticModel(C=C, transform=TRANSFORM)  # noqa: E731
    at_mask = subset(main_set, ["at-matched"])
    rand_mask = subset(main_set, ["random"])
    ann_at, ann_rand = subset(ann_set, ["at-matched"]), subset(ann_set, ["random"])

    # 1. The shipped configuration: both kinds of background in training.
    oof, (oof_ann,) = pipeline.cross_validate(main_set, make, test_sets=[ann_set])
    a, b, thr, prob = pipeline.calibrate(oof, main_set.y)
    prob_ann = modeling.sigmoid(a * oof_ann + b)
    figs = [
        figures_for("S. cerevisiae, leave-one-chromosome-out, AT-matched background",
                    main_set, prob, at_mask, thr, rng,
                    "shipped model; origins centred on the ACS; background matched on AT"),
        figures_for("S. cerevisiae, leave-one-chromosome-out, random background",
                    main_set, prob, rand_mask, thr, rng,
                    "shipped model; origins centred on the ACS; uniform background"),
        figures_for("S. cerevisiae, annotation-centred origins, AT-matched background",
                    ann_set, prob_ann, ann_at, thr, rng,
                    "shipped model; SGD ACS or interval midpoint, no motif search"),
        figures_for("S. cerevisiae, annotation-centred origins, random background",
                    ann_set, prob_ann, ann_rand, thr, rng,
                    "shipped model; SGD ACS or interval midpoint, no motif search"),
    ]
    results["shipped"] = {"figures": figs, "calibration": [a, b], "threshold": thr,
                          "per_length_auc_at": per_length_auc(main_set, oof, at_mask),
                          "per_length_auc_random": per_length_auc(main_set, oof, rand_mask)}
    curves = {"shipped, AT-matched": (main_set.y[at_mask], prob[at_mask]),
              "shipped, random": (main_set.y[rand_mask], prob[rand_mask]),
              "shipped, annotation-centred, AT-matched": (ann_set.y[ann_at], prob_ann[ann_at])}
    log("shipped configuration: AUC %.3f AT-matched, %.3f random"
        % (figs[0]["auc"], figs[1]["auc"]))

    # 2. Specialists: trained and tested on one kind of background each.
    special = {}
    for name, train_mask, own, other in (("random", rand_mask, rand_mask, at_mask),
                                         ("at-matched", at_mask, at_mask, rand_mask)):
        o, _ = pipeline.cross_validate(main_set, make, train_mask=train_mask)
        sa, sb, st, sp = pipeline.calibrate(o[own], main_set.y[own])
        p_all = modeling.sigmoid(sa * o + sb)
        special[name] = {
            "own": figures_for("trained and tested on %s background" % name, main_set, p_all,
                               own, st, rng, ""),
            "other": figures_for("trained on %s, tested on the other background" % name,
                                 main_set, p_all, other, st, rng, ""),
            "per_length_auc": per_length_auc(main_set, o, own)}
        curves["trained on %s only" % name] = (main_set.y[own], p_all[own])
    results["specialists"] = special
    log("specialists: random %.3f, AT-matched %.3f"
        % (special["random"]["own"]["auc"], special["at-matched"]["own"]["auc"]))

    # 3. The baseline: plain standardised logistic regression, 300-bp midpoint windows.
    base_ws, _ = sample_set(genome, backgrounds[300], confirmed, acs, 300, "midpoint", 0, SEED + 3)
    base_set = pipeline.WindowSet.from_windows(genome, base_ws, tandrel, args.cache, rc=False)
    baseline = {}
    for name in ("random", "at-matched"):
        m = subset(base_set, [name])
        o, _ = pipeline.cross_validate(
            base_set, lambda: modeling.LogisticModel(C=1.0, transform="identity"), train_mask=m)
        ba, bb, bt, _ = pipeline.calibrate(o[m], base_set.y[m])
        p_all = modeling.sigmoid(ba * o + bb)
        baseline[name] = figures_for("baseline, %s background" % name, base_set, p_all, m, bt,
                                     rng, "300 bp at the interval midpoint; LR C=1 on raw values")
        curves["baseline, %s" % name] = (base_set.y[m], p_all[m])
    results["baseline"] = baseline
    log("baseline: random %.3f, AT-matched %.3f"
        % (baseline["random"]["auc"], baseline["at-matched"]["auc"]))

    if not args.quick:
        results["experiments"] = experiments(genome, backgrounds, confirmed, acs, tandrel,
                                             args.cache, main_set, at_mask, rand_mask)

    # 4. The shipped model: every chromosome except the held-out one.
    train_rows = np.flatnonzero(main_set.groups != HELD_OUT)
    X, y = main_set.training_rows(train_rows)
    final = make().fit(X, y)
    provenance = {
        "summary": "logistic regression on log(1 + value) of the 550 feature values, "
                   "standardised; Platt-calibrated",
        "trained_on_species": "Saccharomyces cerevisiae",
        "training_data_summary": (
            "%d OriDB v2-Confirmed origins of chromosomes II-XVI (chrI held out) as windows "
            "of %s bp centred on the ACS (SGD ACS, else the best ACS-core match) %d bp "
            "towards the B elements, both strands; %d AT-matched and %d random background "
            "windows per origin and length, >= %d bp from all %d OriDB sites and %d SGD ARS"
            % (sum(1 for o in confirmed if o.chrom != HELD_OUT), "/".join(map(str, LENGTHS)),
               B_SHIFT, NEG_AT, NEG_RANDOM, MARGIN, len(oridb), len(ars))),
        "training_data": [{"file": os.path.basename(p), "sha256": sequences.sha256_of(p)}
                          for p in files.values()],
        "training_windows": {"origins": int((y == 1).sum()), "background": int((y == 0).sum()),
                             "lengths": list(LENGTHS)},
        "tool": "tools/models/build_scer_models.py",
        "date": pipeline.build_date(),
        "code_version": pipeline.code_version(tandrel),
        "seed": SEED,
    }
    notes = ["leave-one-chromosome-out over all 16 chromosomes; threshold %.3f from Youden's J "
             "on the out-of-fold probabilities; sensitivity, specificity, accuracy and MCC "
             "weigh origins and background equally" % thr]
    doc = pipeline.model_document(2, final, a, b, thr, provenance, figs[:2], notes)
    os.makedirs(os.path.join(args.package, "models"), exist_ok=True)
    path = os.path.join(args.package, "models", "s_cerevisiae.json")
    model_file.write_model(path, doc)
    ref = modeling.sigmoid(a * final.decision_function(main_set.X) + b)
    worst = pipeline.check_export(doc, path, main_set.X, ref)
    log("wrote %s (export check: largest difference %.2g)" % (path, worst))

    for index, file_name in ((1, "k_lactis.json"), (3, "p_pastoris.json")):
        sp = pipeline.SPECIES[index]
        prov = dict(provenance)
        prov["summary"] = ("the S. cerevisiae model, used unchanged: no %s data were available "
                           "to train or validate it" % sp)
        other_figs = [dict(f, name=f["name"] + " (not this species)") for f in figs[:2]]
        odoc = pipeline.model_document(index, final, a, b, thr, prov, other_figs, notes,
                                       validated=False, warning=WARNING % sp)
        model_file.write_model(os.path.join(args.package, "models", file_name), odoc)
    log("wrote the models of K. lactis and P. pastoris (S. cerevisiae parameters, with warning)")

    results["fixture"] = write_fixture(genome, oridb, sites, acs, confirmed, tandrel, final, a, b,
                                       thr, args.fixtures)
    write_training_fixture(genome, confirmed, sites, acs, args.fixtures)
    results["held_out"] = held_out_figures(main_set, ann_set, final, a, b, thr, rng)
    results["held_out_origins"] = sum(1 for o in confirmed if o.chrom == HELD_OUT)
    results["seconds_per_10000_vectors"] = inference_speed(args.package, main_set.X)
    log("pelvex scores 10,000 vectors in %.2f s" % results["seconds_per_10000_vectors"])
    results["model"] = {"threshold": thr, "calibration": [a, b],
                        "file": "package/models/s_cerevisiae.json",
                        "provenance": provenance}
    os.makedirs(args.docs, exist_ok=True)
    report.write_scer_report(args.docs, results, curves)
    with open(os.path.join(args.docs, "results.json"), "w") as f:
        f.write(model_file.model_text(results))
    log("wrote the report in %s" % args.docs)


def write_training_fixture(genome, confirmed, sites, acs, folder):
    """A tiny training set for the determinism test of `tandrel train`: the first 8 chrII
    origins and 16 random chrII background windows, 150 bp each (FASTA)."""
    chrom = {"chrII": genome["chrII"]}
    origins = sorted((o for o in confirmed if o.chrom == "chrII"), key=lambda o: o.start)[:8]
    pos = windows.origin_windows(origins, acs, chrom, 150, CENTRING, B_SHIFT)
    bg = windows.Background(chrom, sites, MARGIN, 150)
    neg = bg.sample_random(["chrII"] * 16, 1, np.random.default_rng(SEED + 13))
    for name, ws in (("train_origins.fa", pos), ("train_background.fa", neg)):
        sequences.write_fasta(os.path.join(folder, name),
                              [(windows.window_name(w), windows.window_sequence(chrom, w))
                               for w in ws])


def held_out_figures(main_set, ann_set, final, a, b, thr, rng):
    """The shipped model on chromosome I, which it never saw."""
    out = []
    for name, s in (("shipped model on chrI (held out), ACS-centred", main_set),
                    ("shipped model on chrI (held out), annotation-centred", ann_set)):
        m = s.groups == HELD_OUT
        p = modeling.sigmoid(a * final.decision_function(s.X[m]) + b)
        out.append(validation.evaluate(name, s.y[m], p, s.groups[m], thr, rng, ""))
    return out


def write_fixture(genome, oridb, sites, acs, confirmed, tandrel, final, a, b, thr, folder):
    """The first chrI origins (held out of the shipped model) as windows placed like the
    training windows, each with one AT-matched and one random chrI background window."""
    chrom = {HELD_OUT: genome[HELD_OUT]}
    origins = sorted((o for o in confirmed if o.chrom == HELD_OUT), key=lambda o: o.start)
    origins = origins[:FIXTURE_ORIGINS]
    pos = windows.origin_windows(origins, acs, chrom, FIXTURE_LENGTH, CENTRING, B_SHIFT)
    bg = windows.Background(chrom, sites, MARGIN, FIXTURE_LENGTH)
    ats = [sequences.at_fraction(windows.window_sequence(chrom, w)) for w in pos]
    rng = np.random.default_rng(SEED + 11)
    at_neg, _ = bg.sample_at_matched(ats, 1, rng, AT_TOLERANCE)
    rand_neg = bg.sample_random([HELD_OUT] * len(pos), 1, rng)
    records = []
    for w, o in zip(pos, origins):
        records.append(("origin_%s_%s" % (o.name or o.accession,
                                           windows.region_name(w.chrom, w.start, w.end)),
                        windows.window_sequence(chrom, w)))
    for w in at_neg + rand_neg:
        records.append(("%s_%s" % (w.source, windows.region_name(w.chrom, w.start, w.end)),
                        windows.window_sequence(chrom, w)))
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "scer_chrI_heldout.fa")
    sequences.write_fasta(path, records)
    ws = pipeline.WindowSet([n for n, _ in records], [s for _, s in records],
                            [1 if n.startswith("origin") else 0 for n, _ in records],
                            [HELD_OUT] * len(records), ["fixture"] * len(records), tandrel,
                            rc=False)
    p = modeling.sigmoid(a * final.decision_function(ws.X) + b)
    log("fixture %s: origins %s, background %s" % (path, np.round(p[ws.y == 1], 3),
                                                    np.round(p[ws.y == 0], 3)))
    return {"file": "tests/package/fixtures/scer_chrI_heldout.fa", "length": FIXTURE_LENGTH,
            "records": [{"name": n, "probability": float(q), "call": int(q >= thr)}
                        for (n, _), q in zip(records, p)]}


def experiments(genome, backgrounds, confirmed, acs, tandrel, cache, main_set, at_mask,
                rand_mask):
    """Comparisons behind the choices: window length and centring, model family, C."""
    from sklearn.ensemble import HistGradientBoostingClassifier
    from sklearn.svm import LinearSVC
    out = {"length_centring": [], "families": []}
    make = lambda: modeling.LogisticModel(C=C, transform=TRANSFORM)  # noqa: E731
    for L in LENGTHS:
        for centring, shift in (("midpoint", 0), ("acs", B_SHIFT), ("acs-motif", B_SHIFT)):
            ws, _ = sample_set(genome, backgrounds[L], confirmed, acs, L, centring, shift,
                               SEED + 31 * L + len(centring))
            s = pipeline.WindowSet.from_windows(genome, ws, tandrel, cache)
            row = {"length": L, "centring": centring}
            for name in ("random", "at-matched"):
                m = subset(s, [name])
                o, _ = pipeline.cross_validate(s, make, train_mask=m)
                from sklearn.metrics import roc_auc_score
                row[name] = float(roc_auc_score(s.y[m], o[m]))
                row[name + "_at_only"] = float(roc_auc_score(s.y[m], s.at[m]))
            out["length_centring"].append(row)
            log("  length %d, %s: random %.3f, AT-matched %.3f"
                % (L, centring, row["random"], row["at-matched"]))

    class SVM:
        def __init__(self):
            self.lr = modeling.LogisticModel(C=C, transform=TRANSFORM)

        def fit(self, X, y):
            self.lr.fit(X, y)  # for the scaler and the fill values
            self.svm = LinearSVC(C=1e-4, class_weight="balanced", max_iter=50000, dual=True,
                                 random_state=0)
            self.svm.fit(self.lr.scaler_.transform(self.lr._prepare(X)), y)
            return self

        def decision_function(self, X):
            return self.svm.decision_function(self.lr.scaler_.transform(self.lr._prepare(X)))

    class Boosting:
        def fit(self, X, y):
            self.m = HistGradientBoostingClassifier(max_depth=3, max_iter=300, learning_rate=0.05,
                                                    l2_regularization=1.0, random_state=0)
            self.m.fit(X, y)
            return self

        def decision_function(self, X):
            return self.m.decision_function(X)

    from sklearn.metrics import roc_auc_score
    families = [("LR, raw values, C=1 (baseline family)",
                 lambda: modeling.LogisticModel(C=1.0, transform="identity")),
                ("LR, raw values, C=0.003",
                 lambda: modeling.LogisticModel(C=C, transform="identity"))]
    families += [("LR, log(1+x), C=%g%s" % (c, " (shipped)" if c == C else ""),
                  (lambda c=c: modeling.LogisticModel(C=c, transform=TRANSFORM)))
                 for c in (0.001, 0.003, 0.01)]
    families += [("linear SVM, log(1+x), C=1e-4", SVM),
                 ("gradient boosting, 300 trees of depth 3", Boosting)]
    # On the 300-bp windows of the shipped set, to keep the run short.
    is300 = main_set.lengths == 300
    for name, fn in families + [("LR on canonical 4- to 6-mer counts (not in the feature "
                                 "file), C=1e-4", "kmer")]:
        if fn == "kmer":
            row = kmer_reference(main_set, is300, rand_mask, at_mask)
            row["family"] = name
            out["families"].append(row)
            log("  %s: random %.3f, AT-matched %.3f" % (name, row["random"], row["at-matched"]))
            continue
        row = {"family": name, "length": 300}
        for neg, m in (("random", rand_mask & is300), ("at-matched", at_mask & is300)):
            o, _ = pipeline.cross_validate(main_set, fn, train_mask=m)
            row[neg] = float(roc_auc_score(main_set.y[m], o[m]))
        out["families"].append(row)
        log("  %s: random %.3f, AT-matched %.3f" % (name, row["random"], row["at-matched"]))
    return out


def kmer_reference(main_set, rows, rand_mask, at_mask):
    """What richer composition than the feature file's would give: logistic regression on
    the frequencies of all canonical 4-, 5- and 6-mers (strand-merged), same folds."""
    from itertools import product
    from sklearn.linear_model import LogisticRegression
    from sklearn.metrics import roc_auc_score
    from sklearn.pipeline import make_pipeline
    from sklearn.preprocessing import StandardScaler
    index = {}
    for k in (4, 5, 6):
        for t in product("ACGT", repeat=k):
            t = "".join(t)
            c = min(t, dna.reverse_complement(t))
            index.setdefault(t, index.get(c, len(set(index.values()))))
    width = len(set(index.values()))
    sel = np.flatnonzero(rows)
    K = np.zeros((len(main_set), width))
    for r in sel:
        s = main_set.seqs[r]
        for k in (4, 5, 6):
            for i in range(len(s) - k + 1):
                K[r, index[s[i:i + k]]] += 1.0
        K[r] /= len(s)

    class Kmer:
        def fit(self, X, y):
            self.m = make_pipeline(StandardScaler(), LogisticRegression(
                C=1e-4, class_weight="balanced", max_iter=10000)).fit(X, y)
            return self

        def decision_function(self, X):
            return self.m.decision_function(X)

    out = {"length": 300}
    for neg, m in (("random", rand_mask & rows), ("at-matched", at_mask & rows)):
        oof = np.full(len(main_set), np.nan)
        for g in sorted(set(main_set.groups.tolist())):
            test = np.flatnonzero((main_set.groups == g) & m)
            train = np.flatnonzero((main_set.groups != g) & m)
            oof[test] = Kmer().fit(K[train], main_set.y[train]).decision_function(K[test])
        out[neg] = float(roc_auc_score(main_set.y[m], oof[m]))
    return out


def inference_speed(package_dir, X):
    """Seconds that pelvex needs for score_vectors on 10,000 vectors (pure Python), with the
    models of `package_dir`."""
    import importlib.util
    spec = importlib.util.spec_from_file_location("pelvex", os.path.join(package_dir, "pelvex.py"))
    pelvex = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(pelvex)
    rows = [features.file_vector(r) for r in X[:10000]]
    rows = (rows * (10000 // len(rows) + 1))[:10000]
    t = time.perf_counter()
    pelvex.score_vectors(2, rows)
    return time.perf_counter() - t


if __name__ == "__main__":
    T0 = time.time()
    main()
