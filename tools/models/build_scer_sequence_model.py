#!/usr/bin/python3
"""Builds the logistic S. cerevisiae sequence model, shipped as the stand-in scan model of
K. lactis and P. pastoris, and its validation report, by nested leave-one-chromosome-out
(S. cerevisiae's own scan model is built by tools/build_scer_scan_model.py).

    /usr/bin/python3 tools/models/build_scer_sequence_model.py --tandrel build/bin/tandrel \\
        [--loco-out DIR] [--workers 6]

writes package/models/{k_lactis,p_pastoris}_sequence.json,
docs/validation/scer_sequence.md with its plots and docs/validation/sequence_results.json
(every figure the guide quotes about the sequence model), and with --loco-out the sixteen
held-out models (as tools/models/train_loco_models.py does).  Fixed seeds; a rebuild with the same
data, program and SOURCE_DATE_EPOCH gives the same bytes.
"""

import os

os.environ["OPENBLAS_NUM_THREADS"] = "1"
os.environ["OMP_NUM_THREADS"] = "1"

import argparse  # noqa: E402
import bisect  # noqa: E402
import collections  # noqa: E402
import sys  # noqa: E402
import tempfile  # noqa: E402
import time  # noqa: E402

import numpy as np  # noqa: E402
from sklearn.metrics import average_precision_score, roc_auc_score  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # tools/

import train_loco_models  # noqa: E402  (beside this script)
from training import (ROOT, loco_sequence as ls, model_file, pipeline,  # noqa: E402
                      sequence_model as sm, sequence_report)
from training.windows import called_regions  # noqa: E402

BOOTSTRAP_ROUNDS = 1000
WARNING = ("warning: the %s sequence model was trained on S. cerevisiae and is not validated "
           "on this species")


def log(msg):
    print("[%7.1fs] %s" % (time.time() - T0, msg), flush=True)


def auc_intervals(y, p, origin, chrom, rng):
    """95 % intervals of the AUC resampling origins (each with its background windows) and
    resampling chromosomes, never single windows."""
    out = {}
    for name, unit in (("origins", origin), ("chromosomes", chrom)):
        units = sorted(set(unit.tolist()))
        rows = {u: np.flatnonzero(unit == u) for u in units}
        aucs = []
        for _ in range(BOOTSTRAP_ROUNDS):
            pick = rng.choice(len(units), len(units))
            idx = np.concatenate([rows[units[k]] for k in pick])
            if len(set(y[idx].tolist())) == 2:
                aucs.append(roc_auc_score(y[idx], p[idx]))
        out[name] = [float(v) for v in np.percentile(aucs, [2.5, 97.5])]
    return out


def at_threshold(y, p, thr):
    call = p >= thr
    sens = float(call[y == 1].mean()) if (y == 1).any() else 0.0
    specific = float((~call[y == 0]).mean()) if (y == 0).any() else 0.0
    return {"sensitivity": sens, "specificity": specific,
            "balanced_accuracy": (sens + specific) / 2}


def evaluation_figures(data, p, thr, rng):
    """AUC against AT-matched and random background, the two independent sets."""
    y = np.array([r.label for r in data.rows])
    kind = np.array([r.kind for r in data.rows])
    role = np.array([r.role for r in data.rows])
    chrom = np.array([r.chrom for r in data.rows])
    origin = np.array([r.origin for r in data.rows])
    ev = role == "eval"
    figs, curves = [], {}
    for bg, label in (("at-matched", "AT-matched background"), ("random", "random background")):
        m = ev & ((kind == "origin") | (kind == bg))
        f = {"name": "S. cerevisiae sequence model, nested leave-one-chromosome-out, " + label,
             "description": "one 300-bp window per OriDB v2-Confirmed origin at the middle of "
                            "its interval; %d %s windows per origin" %
                            (ls.NEG_AT if bg == "at-matched" else ls.NEG_RANDOM, label),
             "positives": int((y[m] == 1).sum()), "negatives": int((y[m] == 0).sum()),
             "auc": float(roc_auc_score(y[m], p[m])),
             "average_precision": float(average_precision_score(y[m], p[m]))}
        ci = auc_intervals(y[m], p[m], origin[m], chrom[m], rng)
        f["auc_ci95_origins"], f["auc_ci95_chromosomes"] = ci["origins"], ci["chromosomes"]
        f["auc_ci95"] = ci["origins"]
        per = [roc_auc_score(y[m & (chrom == c)], p[m & (chrom == c)]) for c in data.chroms]
        f["auc_per_fold_mean"], f["auc_per_fold_sd"] = float(np.mean(per)), float(np.std(per))
        f.update(at_threshold(y[m], p[m], thr[m]))
        f["accuracy"] = f["balanced_accuracy"]
        figs.append(f)
        curves[label] = (y[m], p[m])
    # Real negatives: cloned fragments that did not replicate.
    fr = role == "fragment"
    pos = ev & (kind == "origin")
    m = fr | pos
    frag_ids = origin[fr]
    called = p[fr] >= thr[fr]
    any_called = collections.defaultdict(bool)
    for fid, c in zip(frag_ids, called):
        any_called[fid] |= bool(c)
    fragments = {
        "windows": int(fr.sum()), "fragments": len(any_called),
        "windows_called": float(called.mean()),
        "fragments_with_a_called_window": float(np.mean(list(any_called.values()))),
        "auc_origins_vs_fragment_windows": float(roc_auc_score(y[m], p[m])),
        "notes": dict(data.fragment_notes)}
    curves["non-replicating fragments"] = (y[m], p[m])
    # ARS-seq contigs: how many the model recovers, by their OriDB tier.
    ar = role == "arsseq"
    arsseq = {}
    for t in sorted(set(kind[ar].tolist())):
        mm = ar & (kind == t)
        arsseq[t.split(":", 1)[1]] = {"contigs": int(mm.sum()),
                                      "recovered": int((p[mm] >= thr[mm]).sum())}
    arsseq["all"] = {"contigs": int(ar.sum()), "recovered": int((p[ar] >= thr[ar]).sum())}
    return figs, fragments, arsseq, curves


def intervals_by_chrom(records):
    out = collections.defaultdict(list)
    for r in records:
        out[r.chrom].append((r.start, r.end))
    for v in out.values():
        v.sort()
    return out


def overlaps(iv, start, end):
    """True when [start, end) overlaps an interval of the sorted list `iv`."""
    i = bisect.bisect_left(iv, (end, end))
    while i > 0:
        i -= 1
        a, b = iv[i]
        if b > start:
            return True
        if a < start - 20000:  # intervals are short; far enough back
            return False
    return False


def regions_of(starts, probs, thr):
    """Called regions of windows of ls.WINDOW bases at `starts`: (start, end, peak
    probability)."""
    scored = [(s, s + ls.WINDOW, q) for s, q in zip(starts, probs)]
    return [r[:3] for r in called_regions(scored, thr)]


def genome_scan(data, folds, rng):
    """The leave-one-chromosome-out scan: each chromosome's windows (300 bp, step 50) scored
    by the model that never saw it; calls at that model's threshold."""
    conf = intervals_by_chrom(data.confirmed)
    known = intervals_by_chrom(data.confirmed + data.likely)
    genome_length = sum(len(s) for s in data.genome.values())
    windows = called = win_conf = win_known = bases = 0
    regions = []
    track = {}
    bins = np.linspace(0, 1, 11)
    bin_n, bin_hit = np.zeros(10), np.zeros(10)
    for c in data.chroms:
        _, choice, _, _, (starts, probs) = folds[c]
        thr = choice["threshold"]
        track[c] = (starts, probs, thr)
        hit = np.array([overlaps(conf[c], s, s + ls.WINDOW) for s in starts])
        hitk = np.array([overlaps(known[c], s, s + ls.WINDOW) for s in starts])
        k = np.clip(np.digitize(probs, bins) - 1, 0, 9)
        np.add.at(bin_n, k, 1)
        np.add.at(bin_hit, k, hit)
        windows += len(probs)
        sel = probs >= thr
        called += int(sel.sum())
        win_conf += int(hit[sel].sum())
        win_known += int(hitk[sel].sum())
        for a, b, q in regions_of(starts, probs, thr):
            regions.append((c, a, b, q))
            bases += b - a
    reg_conf = [overlaps(conf[c], a, b) for c, a, b, _ in regions]
    reg_known = [overlaps(known[c], a, b) for c, a, b, _ in regions]
    order = sorted(range(len(regions)), key=lambda i: (-regions[i][3], i))

    def chance(top):
        """Overlap expected for regions of the same sizes placed at random on the genome."""
        names = data.chroms
        lengths = np.array([len(data.genome[c]) for c in names], dtype=float)
        hits_c, hits_k = [], []
        for _ in range(100):
            hc = hk = 0
            for i in top:
                _, a, b, _ = regions[i]
                c = names[int(rng.choice(len(names), p=lengths / lengths.sum()))]
                s = int(rng.integers(0, max(1, len(data.genome[c]) - (b - a))))
                hc += overlaps(conf[c], s, s + b - a)
                hk += overlaps(known[c], s, s + b - a)
            hits_c.append(hc)
            hits_k.append(hk)
        return float(np.mean(hits_c)), float(np.mean(hits_k))

    top = {}
    for n in (100, 300):
        t = order[:n]
        ec, ek = chance(t)
        top[str(n)] = {"confirmed": int(sum(reg_conf[i] for i in t)),
                       "confirmed_or_likely": int(sum(reg_known[i] for i in t)),
                       "expected_confirmed": ec, "expected_confirmed_or_likely": ek}
    scan = {
        "name": "leave-one-chromosome-out genome scan, 300-bp windows, step 50",
        "windows": windows, "windows_called": called, "regions": len(regions),
        "share_windows_called": called / windows, "share_called": bases / genome_length,
        "window_precision": win_conf / max(called, 1),
        "window_precision_confirmed_or_likely": win_known / max(called, 1),
        "region_precision": float(np.mean(reg_conf)) if regions else 0.0,
        "region_precision_confirmed_or_likely": float(np.mean(reg_known)) if regions else 0.0,
        "top": top,
        "mean_probability": float(np.mean(np.concatenate([folds[c][4][1] for c in data.chroms]))),
        "confirmed_window_share": float(bin_hit.sum() / bin_n.sum()),
        "reliability": [{"from": float(bins[i]), "to": float(bins[i + 1]), "windows": int(bin_n[i]),
                         "share_on_confirmed": float(bin_hit[i] / bin_n[i]) if bin_n[i] else 0.0}
                        for i in range(10)],
    }
    return scan, track, conf, known


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--tandrel", required=True)
    ap.add_argument("--data", default=None)
    ap.add_argument("--package", default=os.path.join(ROOT, "package"))
    ap.add_argument("--docs", default=os.path.join(ROOT, "docs", "validation"))
    ap.add_argument("--loco-out", default=None, help="also write the held-out models here")
    ap.add_argument("--workers", type=int, default=6)
    args = ap.parse_args()
    tandrel = os.path.abspath(args.tandrel)
    data_dir = args.data or ls.default_data_dir(ROOT, "scer")
    rng = np.random.default_rng(ls.SEED)

    data, folds = train_loco_models.loco_documents(tandrel, data_dir, args.workers)
    log("nested leave-one-chromosome-out: %d folds" % len(folds))
    n = len(data.rows)
    p, thr = np.full(n, np.nan), np.full(n, np.nan)
    for c, (doc, choice, rows, probs, _) in folds.items():
        p[rows] = probs
        thr[rows] = choice["threshold"]
    figs, fragments, arsseq, curves = evaluation_figures(data, p, thr, rng)
    log("AUC %.3f AT-matched, %.3f random" % (figs[0]["auc"], figs[1]["auc"]))
    scan, track, conf, known = genome_scan(data, folds, rng)
    log("scan: %.1f %% of the genome called, window precision %.3f, top 100: %d Confirmed, "
        "%d Confirmed or Likely" % (100 * scan["share_called"], scan["window_precision"],
                                    scan["top"]["100"]["confirmed"],
                                    scan["top"]["100"]["confirmed_or_likely"]))
    if args.loco_out:
        os.makedirs(args.loco_out, exist_ok=True)
        for c, (doc, _, _, _, _) in folds.items():
            model_file.write_model(os.path.join(args.loco_out, c + ".json"),
                                   train_loco_models.held_out_document(doc, c))

    extra = {"tool": "tools/models/build_scer_sequence_model.py", "date": pipeline.build_date(),
             "code_version": pipeline.code_version(tandrel)}
    final, X, choice = ls.fit_final(tandrel, data, extra)
    notes = [
        "nested leave-one-chromosome-out over the 16 chromosomes: for each held-out "
        "chromosome the ACS matrix, C, the calibration and the threshold were chosen on the "
        "other 15 only (the matrix rebuilt from their SGD ACS sites in every inner fold too)",
        "threshold: the probability that calls %.0f %% of inner out-of-fold random background "
        "windows; sensitivity and specificity use each fold's own threshold"
        % (100 * ls.BACKGROUND_CALL_SHARE),
        "confidence intervals: %d bootstrap rounds resampling origins (with their background "
        "windows) or chromosomes" % BOOTSTRAP_ROUNDS]
    final["validation"] = {"figures": figs, "notes": notes, "genome_scan": [scan],
                           "non_replicating_fragments": fragments, "arsseq": arsseq}
    # S. cerevisiae's own scan model is the boosted one (tools/build_scer_scan_model.py);
    # this logistic model serves the species without origin data.
    with tempfile.TemporaryDirectory(prefix="pelvex-logistic-") as tmp:
        path = os.path.join(tmp, "s_cerevisiae_sequence_logistic.json")
        model_file.write_model(path, final)
        worst = check_export(tandrel, path, data, X, final)
    log("wrote %s (C %g, threshold %.3f; the program and the training code differ by %.2g)"
        % (path, choice["C"], choice["threshold"], worst))
    for index, stem in ((1, "k_lactis"), (3, "p_pastoris")):
        sp = pipeline.SPECIES[index]
        doc = dict(final, species_index=index, species=sp, validated=False,
                   warning=WARNING % sp)
        doc["provenance"] = dict(final["provenance"], summary=(
            "the S. cerevisiae sequence model, used unchanged: no %s origin data were "
            "available to train or validate it" % sp))
        doc["validation"] = dict(final["validation"], figures=[
            dict(f, name=f["name"] + " (not this species)") for f in figs])
        model_file.write_model(os.path.join(args.package, "models", stem + "_sequence.json"),
                               doc)
    log("wrote the K. lactis and P. pastoris stand-ins")

    tried = experiments(tandrel, data)
    for row in tried:
        log("  %s: AT-matched %.3f, random %.3f" % (row["variant"], row["at-matched"],
                                                   row["random"]))
    results = {
        "experiments": tried,
        "settings": {"window": ls.WINDOW, "step": ls.STEP, "shifts": list(ls.SHIFTS),
                     "negatives_at_matched_per_origin": ls.NEG_AT,
                     "negatives_random_per_origin": ls.NEG_RANDOM, "margin": ls.MARGIN,
                     "C_grid": list(ls.C_GRID), "background_call_share": ls.BACKGROUND_CALL_SHARE,
                     "pwm_width": len(final["features"]["acs_pwm"]["log_odds"]),
                     "acs_sites": final["features"]["acs_pwm"]["sites"], "seed": ls.SEED,
                     "bootstrap_rounds": BOOTSTRAP_ROUNDS},
        "origins": len(data.confirmed), "background_bases": data.background_bases,
        "origins_longer_than_window": sum(1 for o in data.confirmed
                                          if o.end - o.start > ls.WINDOW),
        "figures": {"at_matched": figs[0], "random": figs[1]},
        "fragments": fragments, "arsseq": arsseq, "genome_scan": scan,
        "percent": {"genome_called": 100 * scan["share_called"],
                    "windows_called": 100 * scan["share_windows_called"],
                    "fragment_windows_called": 100 * fragments["windows_called"],
                    "window_precision": 100 * scan["window_precision"],
                    "confirmed_windows": 100 * scan["confirmed_window_share"],
                    "region_precision": 100 * scan["region_precision"],
                    "region_precision_confirmed_or_likely":
                        100 * scan["region_precision_confirmed_or_likely"]},
        "folds": {c: {"C": ch["C"], "threshold": ch["threshold"]}
                  for c, (_, ch, _, _, _) in folds.items()},
        "model": {"C": choice["C"], "threshold": choice["threshold"],
                  "calibration": [choice["a"], choice["b"]],
                  "file": "The K. lactis and P. pastoris stand-ins "
                          "(`package/models/k_lactis_sequence.json`, `p_pastoris_sequence.json`)",
                  "provenance": final["provenance"]},
    }
    os.makedirs(args.docs, exist_ok=True)
    sequence_report.write(args.docs, results, curves, data, p, thr, track, conf, known)
    with open(os.path.join(args.docs, "sequence_results.json"), "w") as f:
        f.write(model_file.model_text(results))
    log("wrote the report in %s" % args.docs)


def experiments(tandrel, data):
    """What else was tried, each in plain leave-one-chromosome-out with the ACS matrix
    rebuilt from the training chromosomes of every fold and C fixed at 0.1: the best match
    alone, the 16 features, plus the 550 composition values (log1p), plus all 64
    trinucleotide frequencies, and gradient-boosted trees on the 16 features."""
    from itertools import product
    from sklearn.ensemble import HistGradientBoostingClassifier
    from training import features as feature_file
    y = np.array([r.label for r in data.rows])
    kind = np.array([r.kind for r in data.rows])
    role = np.array([r.role for r in data.rows])
    chrom = np.array([r.chrom for r in data.rows])
    trainable = np.isin(role, ["train", "eval"])
    ev = role == "eval"
    seqs = [data.genome[r.chrom][r.start:r.end] for r in data.rows]
    comp = feature_file.feature_matrix(tandrel, [("w%d" % i, s) for i, s in enumerate(seqs)])
    comp = np.log1p(np.where(np.isnan(comp), 0.25, comp))
    index = {"".join(t): i for i, t in enumerate(product("ACGT", repeat=3))}
    tri = np.zeros((len(seqs), 64))
    for i, s in enumerate(seqs):
        for j in range(len(s) - 2):
            tri[i, index[s[j:j + 3]]] += 1.0
        tri[i] /= len(s) - 2

    class Trees:
        def fit(self, X, yy):
            self.m = HistGradientBoostingClassifier(max_depth=3, max_iter=200,
                                                    learning_rate=0.05, random_state=0)
            self.m.fit(X, yy)
            return self

        def decision_function(self, X):
            return self.m.decision_function(X)

    variants = (("best ACS matrix match alone", lambda X: X[:, :1], lambda: None),
                ("the 16 motif features (shipped)", lambda X: X, lambda: sm.SequenceLR(0.1)),
                ("plus the 550 composition values", lambda X: np.hstack([X, comp]),
                 lambda: sm.SequenceLR(0.1)),
                ("plus the 64 trinucleotide frequencies", lambda X: np.hstack([X, tri]),
                 lambda: sm.SequenceLR(0.1)),
                ("gradient-boosted trees on the 16 features", lambda X: X, Trees))
    oof = {name: np.full(len(y), np.nan) for name, _, _ in variants}
    with tempfile.TemporaryDirectory(prefix="pelvex-exp-") as tmp:
        fa = os.path.join(tmp, "w.fa")
        data.write_fasta(fa)
        cache = {}
        for c in data.chroms:
            rest = [x for x in data.chroms if x != c]
            _, X = ls.features_for(tandrel, data, fa, rest, cache)
            cache.clear()
            train = trainable & (chrom != c)
            test = ev & (chrom == c)
            for name, columns, make in variants:
                Z = columns(X)
                model = make()
                oof[name][test] = Z[test, 0] if model is None else \
                    model.fit(Z[train], y[train]).decision_function(Z[test])
    out = []
    for name, _, _ in variants:
        row = {"variant": name}
        for bg in ("at-matched", "random"):
            m = ev & ((kind == "origin") | (kind == bg))
            row[bg] = float(roc_auc_score(y[m], oof[name][m]))
        out.append(row)
    return out


def check_export(tandrel, path, data, X, doc):
    """The program's probability of every window under the written file against the
    training code's: they must agree, or the file does not mean what was validated."""
    with tempfile.TemporaryDirectory(prefix="pelvex-check-") as tmp:
        fa = os.path.join(tmp, "w.fa")
        data.write_fasta(fa)
        _, Y = sm.run_dump(tandrel, None, fa, model_path=path)
    ref = sm.probabilities_from_document(doc, X)
    worst = float(np.max(np.abs(Y[:, -1] - ref)))
    if worst > 1e-9:
        raise RuntimeError("the written model differs from the fitted one by %.3g" % worst)
    return worst


if __name__ == "__main__":
    T0 = time.time()
    main()
