#!/usr/bin/python3
"""Builds the shipped S. cerevisiae scan model (package/models/s_cerevisiae_sequence.json:
boosted trees on the 16 motif features, trained with hard negatives, with the chromosome-end
rule) and its validation page, every variant side by side on the same nested
leave-one-chromosome-out folds, and the ablation of the candidate extra features
(training/extra_features.py: each group alone, then all together, beside the shipped
variant's 16 motif features).

    /usr/bin/python3 tools/models/build_scer_scan_model.py --tandrel build/bin/tandrel \\
        [--loco-out DIR] [--workers 6]

writes package/models/s_cerevisiae_sequence.json, docs/validation/scan_models.md and
docs/validation/scan_models.json, and with --loco-out the sixteen held-out models of the
shipped variant (for tools/validate_scan.py --scer-loco DIR).

For each held-out chromosome everything that learns is decided on the other fifteen: the ACS
matrix (their SGD ACS sites), the hard negatives (a first scan of them), the Platt
calibration, the threshold and the end rule (an inner leave-one-chromosome-out scan of
them, each inner chromosome scored by a model that did not see it).  The inner folds score
with the outer fold's matrix.  Fixed seeds; a rebuild with the same data, program and
SOURCE_DATE_EPOCH gives the same bytes.  Run from a committed tree (it refuses uncommitted
changes, so that the model names its commit); --cache FILE keeps the folds' results and reads
back those already run.
"""

import os

os.environ["OPENBLAS_NUM_THREADS"] = "1"
os.environ["OMP_NUM_THREADS"] = "1"

import argparse  # noqa: E402
import collections  # noqa: E402
import csv  # noqa: E402
import json  # noqa: E402
import pickle  # noqa: E402
import sys  # noqa: E402
import tempfile  # noqa: E402
import time  # noqa: E402
from concurrent.futures import ProcessPoolExecutor  # noqa: E402

import numpy as np  # noqa: E402
from sklearn.metrics import roc_auc_score  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # tools/

from training import (ROOT, extra_features as ef, loco_sequence as ls,  # noqa: E402
                      model_file, modeling, pipeline, scan_trees as st, sequence_model as sm,
                      sequences)
from validate_scan import origin_set  # noqa: E402  (beside this script)

WINDOW, STEP = ls.WINDOW, ls.STEP
SPECIES_INDEX, SPECIES = ls.SPECIES_INDEX, ls.SPECIES
# The variants, each a Variant: its learner, hard negatives per training origin, whether the
# end rule is learnt, the groups of extra features of training/extra_features.py beside the
# 16 motif features, the tree settings that differ from scan_trees.TREE_SETTINGS (a tuple of
# them: the average of one model per setting), and whether each training chromosome's hard
# negatives come from a first model that did not see it (CROSS_GROUPS groups of chromosomes).
Variant = collections.namedtuple("Variant", "name learner hard ends groups trees cross")
# Leaves of at least 50 training windows (the settings' default is 20): with some 400
# Confirmed origins, a leaf then speaks for a motif arrangement several origins share rather
# than for the few windows of one origin and its shifted copies.
BROAD_LEAVES = {"min_samples_leaf": 50}
VARIANTS = (
    Variant("logistic regression (the previous model)", "logistic", 0, False, (), {}, False),
    Variant("logistic regression + hard negatives", "logistic", 1, False, (), {}, False),
    Variant("boosted trees", "trees", 0, False, (), {}, False),
    Variant("boosted trees + hard negatives", "trees", 1, False, (), {}, False),
    Variant("boosted trees + hard negatives + chromosome ends (shipped before)", "trees", 1,
            True, (), {}, False),
    Variant("the same, hard negatives from first models that did not see their chromosome",
            "trees", 1, True, (), {}, True),
    Variant("the same, two hard negatives per origin", "trees", 2, True, (), {}, False),
    Variant("the same, two hard negatives per origin, average of leaves of at least 20, 50 "
            "and 100 windows", "trees", 2, True, (),
            ({}, BROAD_LEAVES, {"min_samples_leaf": 100}), False),
    Variant("boosted trees with leaves of at least 50 windows + hard negatives + chromosome "
            "ends (shipped)", "trees", 1, True, (), BROAD_LEAVES, False),
)
SHIPPED = len(VARIANTS) - 1
# The variant the candidate extra features were measured beside.
ABLATED = 4
CROSS_GROUPS = 3
# The ablation: that variant with each group of candidate features alone, then with all of
# them, on the same folds. A group ships only when it earns its place (EARNS).
ABLATION = tuple(VARIANTS[ABLATED]._replace(name="with ends + " + ef.TITLES[g], groups=(g,))
                 for g in ef.GROUPS) + (
    VARIANTS[ABLATED]._replace(name="with ends + all three", groups=tuple(ef.GROUPS)),)
ALL_VARIANTS = VARIANTS + ABLATION
EARNS = {"top 300 Confirmed or Likely at least": 240, "top 100 Confirmed or Likely at least": 92,
         "top 100 Confirmed at least": 80, "genome called at most": 0.10}
T0 = time.time()


def log(msg):
    print("[%7.1fs] %s" % (time.time() - T0, msg), flush=True)


class Inputs:
    """The windows of the validation (rows) and of the genome scan, with the features of
    each outer fold's ACS matrix (computed by the program)."""

    def __init__(self, data_dir):
        self.data = ls.Data(data_dir)
        d = self.data
        self.lengths = {c: len(s) for c, s in d.genome.items()}
        self.rchrom = np.array([r.chrom for r in d.rows])
        self.rrole = np.array([r.role for r in d.rows])
        self.rkind = np.array([r.kind for r in d.rows])
        self.ry = np.array([r.label for r in d.rows])
        self.rstart = np.array([r.start for r in d.rows])
        conf, likely = {}, {}
        for o in d.oridb:
            if o.v2_status == "C":
                conf.setdefault(o.chrom, []).append((o.start, o.end))
            if o.v2_status in ("C", "L"):
                likely.setdefault(o.chrom, []).append((o.start, o.end))
        self.confirmed, self.likely = origin_set(conf), origin_set(likely)
        with open(d.files["arsseq"]) as f:
            self.arsseq = list(csv.DictReader(f, delimiter="\t"))


def features_job(args):
    tandrel, held, rows_fa, genome_fa = args
    d = INPUTS.data
    chroms = [c for c in d.chroms if c != held]
    pwm, n = sm.build_pwm(d.genome, d.acs, chroms)
    feat = sm.rounded({"features": sm.definition(pwm, n, ls.pwm_source(chroms, d.chroms))})
    feat = feat["features"]
    _, X = sm.run_dump(tandrel, feat, rows_fa)
    names, W = sm.run_dump(tandrel, feat, genome_fa, WINDOW, STEP)
    return held, feat, X, W, names


INPUTS = None
FEATURES = {}
EXTRA = {}  # the candidate features of the rows ("X") and genome windows ("W")


class Average:
    """The mean score of one boosted-tree model per setting, fitted on the same rows."""

    def __init__(self, settings):
        self.members = [st.Trees(**t) for t in settings]

    def fit(self, X, y):
        for m in self.members:
            m.fit(X, y)
        return self

    def decision_function(self, X):
        s = self.members[0].decision_function(X)
        for m in self.members[1:]:
            s = s + m.decision_function(X)
        return s / len(self.members)


def learner(variant):
    if variant.learner == "logistic":
        return sm.SequenceLR(1.0)
    if isinstance(variant.trees, tuple):
        return Average(variant.trees)
    return st.Trees(**variant.trees)


def near_sites(windows, sites, margin):
    """Windows within `margin` of any site (they may hold an origin: never hard negatives)."""
    m = np.zeros(len(windows.chrom), dtype=bool)
    for c, idx in windows.index_of.items():
        s = windows.start[idx]
        for a, b in sites.get(c, []):
            m[idx[(s + WINDOW > a - margin) & (s < b + margin)]] = True
    return m


def training_rows(train):
    inp = INPUTS
    return np.isin(inp.rchrom, train) & np.isin(inp.rrole, ["train", "eval"])


def first_scan(variant, X, W, train):
    """Scores of the windows of the chromosomes `train` (elsewhere -inf) by first models,
    fitted without hard negatives: one model on all of them, or with `variant.cross` one per
    group of CROSS_GROUPS, each scoring the group it did not see."""
    inp, gw = INPUTS, GENOME
    s = np.full(len(W), -np.inf)
    groups = [train[i::CROSS_GROUPS] for i in range(CROSS_GROUPS)] if variant.cross else [()]
    for g in groups:
        rows = training_rows([c for c in train if c not in g])
        m = learner(variant).fit(X[rows], inp.ry[rows])
        on = np.isin(gw.chrom, list(g) if g else train)
        s[on] = m.decision_function(W[on])
    return s


def fit(variant, X, W, train, first=None):
    """A model on the origin and background rows of the chromosomes `train`, with hard
    negatives: the highest peaks of the first scan `first` of them (else `first_scan`'s).
    Returns the model and the hard windows."""
    inp, gw = INPUTS, GENOME
    rows = training_rows(train)
    Xt, yt = X[rows], inp.ry[rows]
    mined = np.zeros(0, dtype=int)
    if variant.hard:
        s = first_scan(variant, X, W, train) if first is None else first
        on = np.isin(gw.chrom, train)
        origins = int(((inp.rkind == "origin") & (inp.rrole == "eval") & rows).sum())
        mined = st.mine_hard_negatives(s, gw.chrom, gw.start, on & ~NEAR,
                                       variant.hard * origins)
        Xt = np.vstack([Xt, W[mined]])
        yt = np.concatenate([yt, np.zeros(len(mined), dtype=int)])
    return learner(variant).fit(Xt, yt), mined


def choose(oof_rows, oof_windows, chroms, ends):
    """Platt, end rule and threshold from out-of-fold scores of the chromosomes `chroms`."""
    inp, gw = INPUTS, GENOME
    ev = (inp.rrole == "eval") & np.isin(inp.rchrom, chroms)
    a, b = modeling.platt(oof_rows[ev], inp.ry[ev])
    best = None
    for distance, penalty in (st.END_GRID if ends else [(0, 0.0)]):
        prob = {c: modeling.sigmoid(a * st.with_ends(oof_windows[gw.index_of[c]],
                                                     gw.to_end[gw.index_of[c]], distance,
                                                     penalty) + b) for c in chroms}
        thr = st.share_threshold(np.concatenate([prob[c] for c in chroms]))
        top = st.top_counts(st.ranked_regions(prob, {c: thr for c in chroms}, gw, chroms),
                            inp.confirmed, inp.likely)
        key = sum(v for t in top.values() for v in t.values())
        if best is None or key > best[0]:
            best = (key, distance, penalty, thr)
    _, distance, penalty, thr = best
    return {"a": a, "b": b, "distance": distance, "penalty": penalty, "threshold": thr}


def outer_job(args):
    index, held = args
    variant = ALL_VARIANTS[index]
    X, W = FEATURES[held]["X"], FEATURES[held]["W"]
    if variant.groups:
        # Computed from each window's letters and its chromosome around it: nothing learnt.
        cols = ef.columns(variant.groups)
        X = np.hstack([X, EXTRA["X"][:, cols]])
        W = np.hstack([W, EXTRA["W"][:, cols]])
    inp, gw = INPUTS, GENOME
    train = [c for c in inp.data.chroms if c != held]
    oof_rows = np.full(len(X), np.nan)
    oof_windows = np.full(len(W), np.nan)
    # With cross-fitted hard negatives, the outer fit's first scan of each training
    # chromosome is that of the inner fold's first model, which did not see it.
    first = np.full(len(W), -np.inf) if variant.cross and variant.hard else None
    for inner in train:
        rest = [c for c in train if c != inner]
        m, _ = fit(variant, X, W, rest)
        r = inp.rchrom == inner
        idx = gw.index_of[inner]
        oof_rows[r] = m.decision_function(X[r])
        oof_windows[idx] = m.decision_function(W[idx])
        if first is not None:
            rows = training_rows(rest)
            first[idx] = learner(variant).fit(X[rows], inp.ry[rows]).decision_function(W[idx])
    choice = choose(oof_rows, oof_windows, train, variant.ends)
    m, mined = fit(variant, X, W, train, first)
    r = inp.rchrom == held
    idx = gw.index_of[held]
    raw_windows = m.decision_function(W[idx])
    return index, held, choice, m.decision_function(X[r]), raw_windows, len(mined), m


def arsseq_best_window(prob):
    """Tested ARS-seq contigs: the best scan window inside each (labels, probabilities)."""
    labels, best = [], []
    gw = GENOME
    for rec in INPUTS.arsseq:
        if rec["manual_validation"] == "untested":
            continue
        c, s, e = rec["chromosome"], int(rec["start"]), int(rec["end"])
        idx = gw.index_of[c]
        starts = gw.start[idx]
        inside = (starts >= s - WINDOW // 2) & (starts + WINDOW <= e + WINDOW // 2)
        if not inside.any():
            gap = np.abs(starts + WINDOW // 2 - (s + e) // 2)
            inside = gap == gap.min()
        best.append(float(prob[c][inside].max()))
        labels.append(rec["manual_validation"] == "positive")
    return np.array(labels), np.array(best)


def variant_figures(results):
    """Every figure of one variant from its outer folds."""
    inp, gw = INPUTS, GENOME
    chroms = inp.data.chroms
    rows = np.full(len(inp.ry), np.nan)
    prob, prob_no_ends, thr = {}, {}, {}
    for held, (choice, row_scores, raw_windows, _, _) in results.items():
        a, b = choice["a"], choice["b"]
        rows[inp.rchrom == held] = modeling.sigmoid(a * row_scores + b)
        idx = gw.index_of[held]
        prob[held] = modeling.sigmoid(a * st.with_ends(raw_windows, gw.to_end[idx],
                                                       choice["distance"],
                                                       choice["penalty"]) + b)
        prob_no_ends[held] = modeling.sigmoid(a * raw_windows + b)
        thr[held] = choice["threshold"]
    out = {}
    for tag, p in (("scan", prob), ("scan_without_ends", prob_no_ends)):
        regions = st.ranked_regions(p, thr, gw, chroms)
        if tag == "scan":
            out["rank_precision"] = st.rank_precision(regions, inp.likely)
        called = sum(e - s for _, s, e, _, _ in regions)
        out[tag] = {"top": st.top_counts(regions, inp.confirmed, inp.likely),
                    "regions": len(regions),
                    "share_called": called / sum(inp.lengths.values()),
                    "top100_within_2kb_of_an_end": int(sum(
                        min(s, inp.lengths[c] - e) < 2000 for c, s, e, _, _ in regions[:100]))}
    ev = inp.rrole == "eval"
    for name, mask in (("auc_at_matched", ev & (inp.rkind != "random")),
                       ("auc_random", ev & (inp.rkind != "at-matched"))):
        out[name] = float(roc_auc_score(inp.ry[mask], rows[mask]))
    labels, best = arsseq_best_window(prob_no_ends)
    out["arsseq_best_window_auc"] = float(roc_auc_score(labels, best))
    out["arsseq_tested"] = [int(labels.sum()), int((~labels).sum())]
    ai = np.flatnonzero(inp.rrole == "arsseq")
    tested = [i for i, rec in zip(ai, inp.arsseq) if rec["manual_validation"] != "untested"]
    lab = [inp.arsseq[k]["manual_validation"] == "positive" for k in range(len(inp.arsseq))
           if inp.arsseq[k]["manual_validation"] != "untested"]
    out["arsseq_core_window_auc"] = float(roc_auc_score(lab, rows[tested]))
    fr = inp.rrole == "fragment"
    t = np.array([thr[c] for c in inp.rchrom[fr]])
    out["fragment_windows_called"] = [int((rows[fr] >= t).sum()), int(fr.sum())]
    out["folds"] = {h: {k: float(v) for k, v in r[0].items()} for h, r in results.items()}
    out["hard_negatives_per_fold"] = {h: int(r[3]) for h, r in results.items()}
    return out, prob, thr


GENOME = None
NEAR = None


def setup(tandrel, data_dir, workers):
    global INPUTS, GENOME, NEAR
    INPUTS = ls_inputs = Inputs(data_dir)
    d = ls_inputs.data
    tmp = tempfile.mkdtemp(prefix="pelvex-scan-models-")
    rows_fa = os.path.join(tmp, "rows.fa")
    d.write_fasta(rows_fa)
    genome_fa = d.files["genome"]
    jobs = [(tandrel, h, rows_fa, genome_fa) for h in list(d.chroms) + ["all"]]
    names = None
    with ProcessPoolExecutor(workers) as pool:
        for held, feat, X, W, nm in pool.map(features_job, jobs):
            FEATURES[held] = {"X": X, "W": W, "definition": feat}
            names = nm
    os.remove(rows_fa)
    os.rmdir(tmp)
    GENOME = st.GenomeWindows(names, ls_inputs.lengths, WINDOW)
    EXTRA["X"] = ef.genome_features(d.genome, ls_inputs.rchrom, ls_inputs.rstart, WINDOW)
    EXTRA["W"] = ef.genome_features(d.genome, GENOME.chrom, GENOME.start, WINDOW)
    sites = {}
    for o in list(d.oridb) + list(d.ars):
        sites.setdefault(o.chrom, []).append((o.start, o.end))
    NEAR = near_sites(GENOME, sites, ls.MARGIN)


def final_model(choice, tandrel, code_version):
    """The model for users: trained on all sixteen chromosomes, calibrated, thresholded and
    given its end rule from the outer leave-one-chromosome-out scan."""
    X, W = FEATURES["all"]["X"], FEATURES["all"]["W"]
    m, mined = fit(VARIANTS[SHIPPED], X, W, INPUTS.data.chroms)
    return document(m, FEATURES["all"]["definition"], choice, len(mined), INPUTS.data.chroms,
                    code_version), m


def document(m, definition, choice, mined, chroms, code_version, figures=(), scan=()):
    d = INPUTS.data
    held = [c for c in d.chroms if c not in chroms]
    n_or = sum(1 for o in d.confirmed if o.chrom in chroms)
    settings = dict(st.TREE_SETTINGS, **VARIANTS[SHIPPED].trees)
    summary = ("boosted regression trees (%d) on 16 motif features (ACS matrix and core "
               "matches, poly(dA:dT) tracts, B-side and 5' flank composition), trained with "
               "hard negatives from its own first scan; windows within %d bases of a "
               "chromosome end lose %g from their score; Platt-calibrated; %d-bp windows"
               % (settings["max_iter"], choice["distance"], choice["penalty"], WINDOW))
    prov = {
        "summary": summary,
        "trained_on_species": SPECIES,
        "training_data_summary": (
            "%d OriDB v2-Confirmed origins%s as %d-bp windows at the interval middle and "
            "shifted by %s bp; %d AT-matched and %d random background windows per origin and "
            "%d hard negatives (the highest peaks of a first scan >= %d bp from all %d OriDB "
            "sites and %d SGD ARS); ACS matrix from %d SGD ACS sites"
            % (n_or, (" (" + ", ".join(held) + " held out)") if held else "", WINDOW,
               "/".join("%+d" % s for s in ls.SHIFTS if s), ls.NEG_AT, ls.NEG_RANDOM, mined,
               ls.MARGIN, len(d.oridb), len(d.ars),
               sum(1 for s in d.acs if s.chrom in set(chroms)))),
        "training_data": [{"file": os.path.basename(p), "sha256": sequences.sha256_of(p)}
                          for k, p in sorted(d.files.items())
                          if k in ("genome", "oridb", "ars", "acs")],
        "held_out": held,
        "choices": {"end_rule": "distance and penalty chosen on a leave-one-chromosome-out "
                                "scan of the training chromosomes from %s"
                                % [list(g) for g in st.END_GRID],
                    "threshold_rule": "calls %.1f %% of the windows of that scan"
                                      % (100 * st.WINDOW_CALL_SHARE),
                    "hard_negatives_per_origin": VARIANTS[SHIPPED].hard,
                    "trees": settings},
        "licence": "trained on SGD (public) and OriDB (CC BY 4.0: Siow et al. 2012) data",
        "tool": "tools/models/build_scer_scan_model.py",
        "date": pipeline.build_date(),
        "code_version": code_version,
        "seed": ls.SEED,
    }
    return {
        "format_version": 3,
        "kind": "sequence",
        "species_index": SPECIES_INDEX,
        "species": SPECIES,
        "validated": True,
        "warning": "",
        "window": {"length": WINDOW, "step": STEP},
        "features": definition,
        "composition": None,
        "context": None,
        # On single windows (AUC 0.85 against AT-matched background) it validates above the
        # feature-file model (0.71), so it answers predict as well as scans.
        "default_for": ["predict", "scan"],
        "chromosome_ends": {"distance": int(choice["distance"]),
                            "penalty": float(choice["penalty"]),
                            "min_length": st.CHROMOSOME_MIN_LENGTH},
        "transform": None,
        "classifier": st.export_trees(m),
        "calibration": {"kind": "platt", "a": choice["a"], "b": choice["b"]},
        "threshold": choice["threshold"],
        "provenance": prov,
        "validation": {"figures": list(figures), "notes": [], "genome_scan": list(scan)},
    }


def check_mirror(doc, m, X):
    """The written trees score rows exactly as scikit-learn does."""
    d = sm.rounded(doc)
    mine = st.tree_scores(d["classifier"], X)
    theirs = m.decision_function(X)
    if not np.array_equal(mine, theirs):
        raise SystemExit("the written trees do not reproduce scikit-learn's scores (%d differ)"
                         % int((mine != theirs).sum()))


def fold_cost(variant):
    """The rough number of tree fits of one outer fold of `variant`, per fit of one model."""
    members = len(variant.trees) if isinstance(variant.trees, tuple) else 1
    first = (CROSS_GROUPS + 1) if variant.cross else 1
    return members * (1 + (first if variant.hard else 0)) * (2 if variant.hard > 1 else 1)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--tandrel", default=os.path.join(ROOT, "build", "bin", "tandrel"))
    ap.add_argument("--data", default=ls.default_data_dir(ROOT, "scer"))
    ap.add_argument("--package", default=os.path.join(ROOT, "package"))
    ap.add_argument("--docs", default=os.path.join(ROOT, "docs", "validation"))
    ap.add_argument("--loco-out", help="also write the held-out models of the shipped variant")
    ap.add_argument("--workers", type=int, default=6)
    ap.add_argument("--variants", default="all",
                    help="'all', 'shipped' or 'ablation' (the shipped one and the ablation)")
    ap.add_argument("--cache", help="keep the folds' results in this file and reuse them")
    args = ap.parse_args()
    code_version = pipeline.committed_code_version(args.tandrel)
    setup(args.tandrel, args.data, args.workers)
    log("features of %d rows and %d genome windows for 17 matrices"
        % (len(INPUTS.ry), len(GENOME.chrom)))
    chosen = {"all": range(len(ALL_VARIANTS)), "shipped": [SHIPPED],
              "ablation": [ABLATED, SHIPPED] + list(range(len(VARIANTS), len(ALL_VARIANTS)))}[
                  args.variants]
    results, models = {}, {}
    if args.cache and os.path.exists(args.cache):
        # Folds already run (with the same data and program) are read, not run again.
        with open(args.cache, "rb") as fh:
            results, models = pickle.load(fh)
    for v in chosen:
        results.setdefault(v, {})
    jobs = [(v, h) for v in chosen for h in INPUTS.data.chroms if h not in results[v]]
    # The slowest first, so that no worker is left with one at the end.
    jobs.sort(key=lambda j: -fold_cost(ALL_VARIANTS[j[0]]))
    if jobs:
        with ProcessPoolExecutor(args.workers) as pool:
            for v, held, choice, rows, raw, mined, m in pool.map(outer_job, jobs):
                results[v][held] = (choice, rows, raw, mined, None)
                if v == SHIPPED:
                    models[held] = m
        if args.cache:
            with open(args.cache, "wb") as fh:
                pickle.dump((results, models), fh)
    figures = {}
    for v in chosen:
        figures[v], prob, thr = variant_figures(results[v])
        log("%s: %s" % (ALL_VARIANTS[v].name, json.dumps(figures[v]["scan"], default=float)))
    # The shipped model's calibration, threshold and end rule: from its outer scan, as each
    # outer fold took them from its inner one.
    oof_rows = np.full(len(INPUTS.ry), np.nan)
    oof_windows = np.full(len(GENOME.chrom), np.nan)
    for held, (_, rows, raw, _, _) in results[SHIPPED].items():
        oof_rows[INPUTS.rchrom == held] = rows
        oof_windows[GENOME.index_of[held]] = raw
    choice = choose(oof_rows, oof_windows, INPUTS.data.chroms, True)
    doc, m = final_model(choice, args.tandrel, code_version)
    check_mirror(doc, m, FEATURES["all"]["W"][:5000])
    write_outputs(args, doc, figures, choice, results, models, code_version)


def earns(f):
    """True when a variant's nested scan meets every bar of EARNS."""
    top, bar = f["scan"]["top"], EARNS
    return bool(top["300"]["confirmed_or_likely"] >= bar["top 300 Confirmed or Likely at least"]
                and top["100"]["confirmed_or_likely"] >= bar["top 100 Confirmed or Likely at least"]
                and top["100"]["confirmed"] >= bar["top 100 Confirmed at least"]
                and f["scan"]["share_called"] <= bar["genome called at most"])


def write_outputs(args, doc, figures, choice, results, models, code_version):
    from training import scan_models_report
    f = figures[SHIPPED]
    doc["validation"]["figures"] = [
        {"name": "S. cerevisiae scan model, nested leave-one-chromosome-out, %s" % k,
         "auc": f[key]} for k, key in (("AT-matched background", "auc_at_matched"),
                                       ("random background", "auc_random"))]
    doc["validation"]["genome_scan"] = [{
        "name": "nested leave-one-chromosome-out genome scan, 300-bp windows, step 50",
        "share_called": f["scan"]["share_called"], "regions": f["scan"]["regions"],
        "top": f["scan"]["top"]}]
    doc["validation"]["notes"] = [
        "every figure from nested leave-one-chromosome-out: for each held-out chromosome the "
        "ACS matrix, hard negatives, calibration, threshold and end rule came from the other "
        "fifteen only (docs/validation/scan_models.md)"]
    doc["rank_precision"] = st.rank_precision_field(f["rank_precision"],
                                                    "docs/validation/scan_models.md")
    path = os.path.join(args.package, "models", "s_cerevisiae_sequence.json")
    model_file.write_model(path, doc)
    log("wrote %s" % path)
    if args.loco_out:
        os.makedirs(args.loco_out, exist_ok=True)
        for held, (c, _, _, mined, _) in results[SHIPPED].items():
            train = [x for x in INPUTS.data.chroms if x != held]
            d = document(models[held], FEATURES[held]["definition"], c, mined, train,
                         code_version)
            model_file.write_model(os.path.join(args.loco_out, held + ".json"), d)
    out = {"variants": [{"name": VARIANTS[v].name, **figures[v]} for v in sorted(figures)
                        if v < len(VARIANTS)],
           "ablation": {"beside": VARIANTS[ABLATED].name,
                        "features": {g: {"title": ef.TITLES[g], "names": list(ef.GROUPS[g])}
                                     for g in ef.GROUPS},
                        "earns_its_place": EARNS,
                        "variants": [dict(name=ALL_VARIANTS[v].name,
                                          groups=list(ALL_VARIANTS[v].groups),
                                          earns_its_place=earns(figures[v]), **figures[v])
                                     for v in sorted(figures) if v >= len(VARIANTS)]},
           "cross_groups": CROSS_GROUPS,
           "shipped": {"choice": choice, "file": "package/models/s_cerevisiae_sequence.json"}}
    with open(os.path.join(args.docs, "scan_models.json"), "w") as fh:
        fh.write(model_file.model_text(out))
    scan_models_report.write_page(os.path.join(args.docs, "scan_models.md"), out)
    log("wrote the page")


if __name__ == "__main__":
    main()
