"""The S. pombe validation page: ROC, precision-recall and reliability plots sized for the
guide (large type, few curves per plot) and the Markdown text stating the measured numbers.
PNG files carry no time stamp or version, so a rebuild gives the same bytes."""

import os

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from sklearn.metrics import (average_precision_score, precision_recall_curve,  # noqa: E402
                             roc_auc_score, roc_curve)

from . import validation  # noqa: E402

_PNG = {"Software": None}
# The guide shows plots about 600 px wide: 6 x 4.5 inches at 100 dpi, 12-point type.
_STYLE = {"font.size": 12, "axes.titlesize": 13, "axes.labelsize": 12, "legend.fontsize": 11,
          "xtick.labelsize": 11, "ytick.labelsize": 11}


def _figure():
    fig, ax = plt.subplots(figsize=(6.0, 4.6))
    ax.grid(alpha=0.3)
    return fig, ax


def _save(fig, path):
    fig.tight_layout()
    fig.savefig(path, dpi=100, metadata=_PNG)
    plt.close(fig)


def plot_roc(curves, path, title):
    with plt.rc_context(_STYLE):
        fig, ax = _figure()
        for label, (y, s) in curves.items():
            fpr, tpr, _ = roc_curve(y, s)
            ax.plot(fpr, tpr, lw=2, label="%s: %.3f" % (label, roc_auc_score(y, s)))
        ax.plot([0, 1], [0, 1], color="0.6", lw=1, ls="--")
        ax.set(xlabel="false positive rate", ylabel="true positive rate", xlim=(0, 1),
               ylim=(0, 1.01), title=title)
        ax.legend(loc="lower right", title="AUC", frameon=True)
        _save(fig, path)


def plot_pr(curves, path, title):
    with plt.rc_context(_STYLE):
        fig, ax = _figure()
        for label, (y, s) in curves.items():
            prec, rec, _ = precision_recall_curve(y, s)
            ax.plot(rec, prec, lw=2, label="%s: %.3f (%d:%d)" % (
                label, average_precision_score(y, s), int(np.sum(y == 1)), int(np.sum(y == 0))))
        ax.set(xlabel="recall", ylabel="precision", xlim=(0, 1), ylim=(0, 1.01), title=title)
        ax.legend(loc="lower left", title="average precision (origins:background)")
        _save(fig, path)


def reliability(y, prob, bins=10):
    """Per probability bin: mean predicted probability, share of origins with both classes
    weighed equally (the balanced prior the model is calibrated for), and the row count."""
    y = np.asarray(y)
    prob = np.asarray(prob)
    w = validation.balanced_weights(y)
    edges = np.linspace(0, 1, bins + 1)
    out = []
    for i in range(bins):
        m = (prob >= edges[i]) & ((prob < edges[i + 1]) if i < bins - 1 else (prob <= 1))
        if m.sum() == 0:
            continue
        out.append((float(np.average(prob[m])), float(np.sum(w[m] * y[m]) / np.sum(w[m])),
                    int(m.sum())))
    return out


def plot_reliability(curves, path, title):
    with plt.rc_context(_STYLE):
        fig, ax = _figure()
        for label, (y, p) in curves.items():
            r = reliability(y, p)
            ax.plot([t[0] for t in r], [t[1] for t in r], marker="o", lw=2, label=label)
        ax.plot([0, 1], [0, 1], color="0.6", lw=1, ls="--")
        ax.set(xlabel="predicted probability", ylabel="share of origins (balanced)",
               xlim=(0, 1), ylim=(0, 1.01), title=title)
        ax.legend(loc="upper left")
        _save(fig, path)


def busiest_stretch(records, length):
    """(start, end) of the stretch of `length` bases that holds the most Likely and
    Confirmed records (the first such stretch, starting at a record)."""
    starts = sorted(r.start for r in records if r.status in ("Likely", "Confirmed"))
    if not starts:
        return 0, length
    best = max(range(len(starts)),
               key=lambda i: (sum(1 for x in starts[i:] if x < starts[i] + length), -i))
    lo = max(0, starts[best] - length // 20)
    return lo, lo + length


def plot_track(track, records, path, zoom_length=60_000, bin_bases=5000):
    """One chromosome as a leave-one-chromosome-out scan saw it: the highest window
    probability per bin over the whole chromosome, and every window over the stretch that
    holds the most origins, with the OriDB records marked below and the threshold dashed."""
    sw, _, threshold = track
    colours = {"Confirmed": "C3", "Likely": "C2", "Dubious": "0.6"}
    mine = [r for r in records if r.chrom == sw.chrom]
    zoom = busiest_stretch(mine, zoom_length)
    with plt.rc_context(_STYLE):
        fig, axes = plt.subplots(2, 1, figsize=(6.0, 6.2))
        edges = np.arange(0, int(sw.ends.max()) + bin_bases, bin_bases)
        which = np.digitize(sw.starts, edges) - 1
        peak = np.zeros(len(edges) - 1)
        np.maximum.at(peak, which, sw.prob)
        axes[0].plot(edges[:-1] / 1e6, peak, lw=1, color="C0")
        axes[0].set(xlabel="chromosome %s (Mb)" % sw.chrom,
                    title="Chromosome %s, leave-one-out scan" % sw.chrom,
                    ylabel="highest probability\nper %d kb" % (bin_bases // 1000))
        z = (sw.starts >= zoom[0]) & (sw.ends <= zoom[1])
        axes[1].step((sw.starts[z] + (sw.ends[z] - sw.starts[z]) / 2) / 1e3, sw.prob[z],
                     where="mid", lw=1, color="C0")
        axes[1].set(xlabel="chromosome %s (kb), %d-%d kb" % (sw.chrom, zoom[0] // 1000,
                                                           zoom[1] // 1000),
                    ylabel="window probability", xlim=(zoom[0] / 1e3, zoom[1] / 1e3))
        for ax, scale in ((axes[0], 1e6), (axes[1], 1e3)):
            ax.axhline(threshold, color="0.3", ls="--", lw=1)
            ax.set_ylim(-0.22, 1.02)
            for r in mine:
                level = -0.08 - 0.06 * (r.status == "Dubious")
                if scale > 1e4:  # a record is a tick at the scale of the chromosome
                    ax.plot([(r.start + r.end) / 2 / scale], [level], marker="|", ms=9,
                            color=colours[r.status])
                else:
                    ax.plot([r.start / scale, r.end / scale], [level, level],
                            color=colours[r.status], lw=4, solid_capstyle="butt")
        handles = [plt.Line2D([], [], color=c, lw=4, label=k) for k, c in colours.items()]
        handles.append(plt.Line2D([], [], color="0.3", ls="--", lw=1, label="threshold"))
        fig.legend(handles=handles, loc="lower center", ncol=4, fontsize=10, frameon=False)
        fig.tight_layout(rect=(0, 0.05, 1, 1))
        fig.savefig(path, dpi=100, metadata=_PNG)
        plt.close(fig)
    return zoom


def _f(x):
    return "%.3f" % x


def figure_row(f):
    return "| %s | %d : %d | %s (%s-%s) | %s ± %s (%d) | %s | %s | %s | %s | %s |" % (
        f["name"], f["positives"], f["negatives"], _f(f["auc"]), _f(f["auc_ci95"][0]),
        _f(f["auc_ci95"][1]), _f(f["auc_per_fold_mean"]), _f(f["auc_per_fold_sd"]),
        f["folds"], _f(f.get("at_only_auc", float("nan"))), _f(f["sensitivity"]),
        _f(f["specificity"]), _f(f["mcc"]), _f(f["average_precision"]))


FIGURE_HEADER = ("| set | origins : background | AUC (95% bootstrap) | AUC per fold (folds) | "
                 "AUC of AT share alone | sensitivity | specificity | MCC | average precision |\n"
                 "|---|---|---|---|---|---|---|---|---|")


def scan_rows(name, s):
    rows = []
    for key, label in (("balanced_threshold", "balanced-set threshold"),
                       ("share_threshold", "threshold for %.0f %% of the windows"
                        % (100 * s["target_share"]))):
        f = s[key]
        rows.append("| %s, %s (%s) | %.1f %% | %.1f %% | %.3f (chance %.3f) | %d | %.3f | %s | "
                    "%d of %d |"
                    % (name, label, ", ".join("%.3f" % t for t in f["threshold"]),
                       100 * f["share_called"], 100 * f["share_in_regions"],
                       f["window_precision"],
                       f["window_precision_by_chance"], f["regions"], f["region_precision"],
                       str(f.get("top100_on_origins", "-")), f["known_origins_reached"],
                       f["known_origins"]))
    return rows


SCAN_HEADER = ("| model and threshold (per chromosome) | windows called | genome inside called "
               "regions | called windows on an origin | regions | regions on an origin | top 100 "
               "regions on an origin | origins reached |\n|---|---|---|---|---|---|---|---|")


def _goal(value, goal):
    # Four decimals where three would round a miss up to the goal.
    shown = _f(value) if value >= goal or float(_f(value)) < goal else "%.4f" % value
    return "%s (goal %.2f: %s)" % (shown, goal, "met" if value >= goal else "not met")


def _verdict(model, f):
    """One sentence: where `model` meets each goal (f: random and AT-matched figures by
    chromosome, then by block)."""
    parts = []
    for goal, name, (by_chrom, by_block) in ((0.95, "random", (f[0], f[2])),
                                             (0.75, "AT-matched", (f[1], f[3]))):
        met = [how for how, x in (("by chromosome", by_chrom), ("by block", by_block))
               if x["auc"] >= goal]
        parts.append("the %s goal %s" % (name, " and ".join(met) if met else "in neither "
                                         "validation"))
    return "The %s meets %s." % (model, "; ".join(parts))


def _fig(figs, word):
    return next(f for f in figs if word in f["name"])


def _end_rule(c):
    return "none" if not c["distance"] else "%d bases, penalty %g" % (c["distance"],
                                                                      c["penalty"])


def nested_section(r):
    """The nested choice of the shipped sequence model: the candidates, each fold's choice
    and the nested figures beside those of the configuration chosen on the outer folds."""
    n, sm = r["nested"], r["sequence_model"]
    grid, folds, ship = n["grid"], n["folds"], n["shipped"]
    before = {f["name"]: f for f in sm["figures"]}
    b_at = next(f for k, f in before.items() if "chromosome-out, AT" in k)
    b_rand = next(f for k, f in before.items() if "chromosome-out, random" in k)
    n_at, n_rand = _fig(n["figures"], "AT-matched"), _fig(n["figures"], "random")
    top_b, top_n = r["sequence_ranking"]["top"], n["ranking"]["top"]
    lines = [
        "## Nested choice of the sequence model", "",
        "The shipped sequence model (`package/models/s_pombe_sequence.json`) is chosen with "
        "every choice nested: for each held-out chromosome, the width of the context, the "
        "learner and its regularisation, the share of windows the threshold calls and the end "
        "rule are chosen on inner folds of the other two chromosomes only, and the model so "
        "chosen is then fitted on those two and scans the held-out one. The inner folds are "
        "the 1-Mb blocks of the training chromosomes: with the two training chromosomes as "
        "inner folds each inner model would learn from one chromosome (chromosome III holds a "
        "fifth of the genome), about half of what the outer model learns from, and the choice "
        "would be made for the wrong amount of data; leaving one block out keeps about nine "
        "tenths. Origin and background windows lie at least 2 kb from every other record, so a "
        "block boundary cuts through few contexts.", "",
        "- Candidates: context flanks of %s bases each side (0: the window alone); learners %s "
        "(boosted trees as in the S. cerevisiae scan model), all on the 12 AT-island features "
        "of the window and, with a context, the same 12 of the context. Chosen by the sum of "
        "the pooled inner out-of-fold AUCs against AT-matched and against random background."
        % (", ".join(map(str, grid["flanks"])), "; ".join(grid["learners"])),
        "- Threshold: the probability that calls a share of %s of the training chromosomes' "
        "scan windows. Chosen on an inner scan: the windows of each inner block scored by the "
        "model fitted without that block and called at that model's share threshold over the "
        "other blocks' windows, regions called as `tandrel scan` calls them (peaks at least "
        "1000 bases apart); the share with the highest F1 of region precision (regions on a "
        "Confirmed or Likely origin) and recall (such origins reached by a region) wins."
        % ", ".join("%g %%" % (100 * x) for x in grid["shares"]),
        "- Calibration: Platt, from the inner out-of-fold scores of the chosen model.", "",
        "| figure | first choice (context 500, C = %g, %g %% share; chosen on the outer folds) "
        "| nested choice | goal |" % (sm["C"], 100 * sm["target_share"]),
        "|---|---|---|---|",
        "| AUC against AT-matched background, leave-one-chromosome-out | %s | %s | 0.90 |"
        % (_f(b_at["auc"]), _f(n_at["auc"])),
        "| AUC against random background, leave-one-chromosome-out | %s | %s | 0.97 |"
        % (_f(b_rand["auc"]), _f(n_rand["auc"])),
        "| top 100 regions of the scan on a Confirmed or Likely origin | %d | %d | 85 |"
        % (top_b["100"]["confirmed_or_likely"], top_n["100"]["confirmed_or_likely"]),
        "| top 300 regions on a Confirmed or Likely origin | %d | %d | |"
        % (top_b["300"]["confirmed_or_likely"], top_n["300"]["confirmed_or_likely"]),
        "| regions called | %d | %d | |" % (r["sequence_ranking"]["regions"],
                                             n["ranking"]["regions"]),
        "",
        "Both columns are leave-one-chromosome-out: AUCs of the held-out windows' "
        "probabilities pooled over the three folds (in the nested column each fold's "
        "probabilities under its own calibration), and the top regions of `tandrel scan` "
        "with each fold's model on its held-out chromosome, ranked together by peak. The "
        "first column's choices were made looking at these same held-out chromosomes; the "
        "nested column's never saw them.", "",
        "| fold (held out) | context | learner | share | end rule | inner AUC AT-matched | "
        "inner AUC random | threshold |", "|---|---|---|---|---|---|---|---|"]
    for chrom, c in list(folds.items()) + [("shipped model (block %s held out)"
                                            % r["settings"]["held_out_block"], ship)]:
        lines.append("| %s | %d | %s | %g %% | %s | %s | %s | %.3f |"
                     % (chrom, c["flank"], c["learner"], 100 * c["share"], _end_rule(c),
                        _f(c["inner_auc"]["AT-matched"]), _f(c["inner_auc"]["random"]),
                        c["threshold"]))
    lines += ["", "Inner AUCs of every candidate of the shipped model's choice (AT-matched / "
              "random background; pooled over the inner blocks):", "",
              "| context | " + " | ".join(grid["learners"]) + " |",
              "|---|" + "---|" * len(grid["learners"])]
    cells = {(c["flank"], c["learner"]): c for c in ship["candidates"]}
    for flank in grid["flanks"]:
        lines.append("| %d | %s |" % (flank, " | ".join(
            "%s / %s" % (_f(cells[(flank, name)]["AT-matched"]), _f(cells[(flank, name)]["random"]))
            for name in grid["learners"])))
    best = max(ship["candidates"], key=lambda c: c["AT-matched"] + c["random"])
    lines += ["", "The context features carry the island's length and A/T content around the "
              "window (longest A/T run, share of bases in A/T runs, AT profile of the widened "
              "window). Reading several contexts at once, which one model file cannot carry "
              "(it holds one `context`), was tried on the same inner blocks (logistic "
              "learners); the best single context above reaches %s / %s:" %
              (_f(best["AT-matched"]), _f(best["random"])), "",
              "| contexts | " + " | ".join(name for name in grid["learners"] if "logistic" in name)
              + " |",
              "|---|" + "---|" * sum("logistic" in name for name in grid["learners"])]
    rows = {}
    for c in n.get("multi_context", []):
        rows.setdefault(tuple(c["flanks"]), []).append("%s / %s" % (_f(c["AT-matched"]),
                                                                     _f(c["random"])))
    for flanks, cells_ in rows.items():
        lines.append("| %s | %s |" % (" + ".join(map(str, flanks)), " | ".join(cells_)))
    if n.get("multi_context"):
        top = max(n["multi_context"], key=lambda c: c["AT-matched"] + c["random"])
        gain = top["AT-matched"] + top["random"] - best["AT-matched"] - best["random"]
        lines += ["", "The best of them (%s, %s: %s / %s) %s the sum of the two inner AUCs "
                  "by %.3f against the single context: %s."
                  % (" + ".join(map(str, top["flanks"])), top["learner"], _f(top["AT-matched"]),
                     _f(top["random"]), "raises" if gain > 0 else "lowers", abs(gain),
                     "too little to give the model file more than one context" if gain < 0.005
                     else "enough to give the model file several contexts, not yet done")]
    lines += ["", "Inner scan of the shipped model's choice, by share (ends left alone):", "",
              "| share | regions | region precision | recall of origins | F1 |",
              "|---|---|---|---|---|"]
    for row in ship["shares"]:
        lines.append("| %g %% | %d | %s | %s | %s |" % (100 * row["share"], row["regions"],
                                                     _f(row["precision"]), _f(row["recall"]),
                                                     _f(row["f1"])))
    lines.append("")
    return lines


def end_section(r):
    """The end rule of the nested choice: its inner scan and what it changes in the held-out
    scans."""
    n = r["nested"]
    ship, folds = n["shipped"], n["folds"]
    with_, without = n["ranking"], n["ranking_without_ends"]
    kept = [c for c, f in folds.items() if f["distance"]]
    lines = [
        "## Chromosome ends", "",
        "The subtelomeres of S. pombe (heterochromatin next to the telomeres of chromosomes I "
        "and II, replicated late) hold AT-rich stretches that score like origin islands. An "
        "end rule like that of the S. cerevisiae model (`chromosome_ends` in the model file: a "
        "window whose centre lies fewer than D bases from an end of a chromosome-sized record "
        "has P taken from its score) was a candidate of every nested choice: after the share, "
        "the inner scan tried D of %s bases with P of %s, and leaving the ends alone; a rule is "
        "kept only when it raises the inner scan's F1 above that of no rule."
        % (", ".join(sorted({"%d" % d for d, _ in n["grid"]["ends"] if d}, key=int)),
           ", ".join(sorted({"%g" % p for d, p in n["grid"]["ends"] if d}, key=float))), "",
        "A rule was kept by %s; the shipped model %s. In the held-out scans of the nested "
        "folds (each chromosome by the model of its fold, top regions ranked together), with "
        "and without the folds' end rules:"
        % ("the fold%s without chromosome%s %s" % ("s" * (len(kept) > 1), "s" * (len(kept) > 1),
                                                   " and ".join(kept)) if kept else "no fold",
           "keeps %s" % _end_rule(ship) if ship["distance"] else "has none"), "",
        "| figure | with the end rules | without (`--no-ends`) |", "|---|---|---|",
        "| top 100 on a Confirmed or Likely origin | %d | %d |"
        % (with_["top"]["100"]["confirmed_or_likely"],
           without["top"]["100"]["confirmed_or_likely"]),
        "| top 300 on a Confirmed or Likely origin | %d | %d |"
        % (with_["top"]["300"]["confirmed_or_likely"],
           without["top"]["300"]["confirmed_or_likely"]),
        "| top 100 within 50 kb of a chromosome end | %d | %d |"
        % (with_["top100_within_50kb_of_an_end"], without["top100_within_50kb_of_an_end"]),
        "| of those, on no Confirmed or Likely origin | %d | %d |"
        % (with_["top100_off_origins_within_50kb_of_an_end"],
           without["top100_off_origins_within_50kb_of_an_end"]),
        "| regions called | %d | %d |" % (with_["regions"], without["regions"]), "",
        "Inner scan of the shipped model's choice by end rule (at its share of %g %%):"
        % (100 * ship["share"]), "",
        "| distance | penalty | regions | region precision | recall of origins | F1 |",
        "|---|---|---|---|---|---|"]
    for row in ship["ends"]:
        lines.append("| %d | %g | %d | %s | %s | %s |"
                     % (row["distance"], row["penalty"], row["regions"], _f(row["precision"]),
                        _f(row["recall"]), _f(row["f1"])))
    lines.append("")
    return lines


def rank_section(ranking):
    """What a call's rank means: the precision by rank that the sequence model file carries,
    from the leave-one-chromosome-out scan by `tandrel scan`."""
    rp, n = ranking["rank_precision"], ranking["regions"]
    top = ranking["top"]
    shown = [k for k in (9, 29, 49, 99, 199) if k < len(rp["peak"])] + [len(rp["peak"]) - 1]
    return ["## What a call's rank means", "",
            "Each chromosome scanned by `tandrel scan --model-file` with the sequence model of "
            "its nested fold (chosen, trained, calibrated and thresholded without it; the files "
            "that `--loco-models` writes), and the %d regions of the three chromosomes ranked "
            "together by peak probability, as [scan.md](scan.md) ranks them: %d of the top 100 "
            "and %d of the top 300 lie on a Confirmed or Likely origin. The sequence model file "
            "carries the precision of this ranking (`rank_precision`): for every tenth region, "
            "its peak probability and the share of the regions ranked down to it that lie on a "
            "Confirmed or Likely origin. `tandrel scan` gives each call the value at the first "
            "tabulated rank whose peak is not above the call's own (its `expected_precision` in "
            "PREFIX.json, shown on the origin map) and writes -log10(1 - precision), floored at "
            "a q-value of 0.001, as the narrowPeak's qValue. The peaks are those of the fold "
            "models; the shipped model, fitted on more of the genome, scores on about the same "
            "scale (its calibration comes from the same kind of out-of-fold scores)."
            % (n, top["100"]["confirmed_or_likely"], top["300"]["confirmed_or_likely"]), "",
            "| regions ranked down to | peak probability there | share on Confirmed or Likely |",
            "|---|---|---|"] + [
        "| %d | %.4f | %.3f |" % (min(10 * (i + 1), n), rp["peak"][i], rp["precision"][i])
        for i in shown] + [""]


def write_report(folder, r, curves, seq_curves, track, records):
    os.makedirs(folder, exist_ok=True)
    fm, sm = r["features_model"], r["sequence_model"]
    both = {}
    for neg in ("random", "AT-matched"):
        both["feature-file model, %s" % neg] = curves["block, %s" % neg]
        both["sequence model, %s" % neg] = seq_curves["block, %s" % neg]
    plot_roc(both, os.path.join(folder, "pombe_roc.png"), "S. pombe, blocked cross-validation")
    plot_pr(both, os.path.join(folder, "pombe_pr.png"), "S. pombe, blocked cross-validation")
    plot_reliability(both, os.path.join(folder, "pombe_reliability.png"),
                     "S. pombe, calibration (blocked folds)")
    zoom = plot_track(track, records, os.path.join(folder, "pombe_track.png"))
    st, d = r["settings"], r["data"]
    fl = [_fig(fm["figures"], "chromosome-out, random"), _fig(fm["figures"], "chromosome-out, AT"),
          _fig(fm["figures"], "blocked 1-Mb cross-validation, random"),
          _fig(fm["figures"], "blocked 1-Mb cross-validation, AT")]
    sl = [_fig(sm["figures"], "chromosome-out, random"), _fig(sm["figures"], "chromosome-out, AT"),
          _fig(sm["figures"], "blocked 1-Mb cross-validation, random"),
          _fig(sm["figures"], "blocked 1-Mb cross-validation, AT")]
    lines = [
        "# Validation of the S. pombe origin models of pelvex", "",
        "This page is written by `tools/models/build_spom_models.py`, which also builds the shipped "
        "S. pombe model files (`package/models/s_pombe.json`, the feature-file model that `p0` "
        "and the window use, and `package/models/s_pombe_sequence.json`, the sequence model "
        "of genome scans); every number below is measured by that run and stored in "
        "[`pombe.json`](pombe.json).", "",
        "## Summary", "",
        "| model | AUC random, by chromosome | AUC AT-matched, by chromosome | AUC random, by "
        "1-Mb block | AUC AT-matched, by 1-Mb block |", "|---|---|---|---|---|",
        "| feature-file model (p0), windows of %s bp | %s | %s | %s | %s |"
        % ("/".join(map(str, st["lengths"])), _goal(fl[0]["auc"], 0.95),
           _goal(fl[1]["auc"], 0.75), _goal(fl[2]["auc"], 0.95), _goal(fl[3]["auc"], 0.75)),
        "| sequence model as first chosen, %d-bp windows | %s | %s | %s | %s |"
        % (r["settings"]["scan_window"], _goal(sl[0]["auc"], 0.95), _goal(sl[1]["auc"], 0.75),
           _goal(sl[2]["auc"], 0.95), _goal(sl[3]["auc"], 0.75)),
        "| sequence model, nested choice (shipped), %d-bp windows | %s | %s | | |"
        % (r["settings"]["scan_window"], _goal(_fig(r["nested"]["figures"], "random")["auc"], 0.95),
           _goal(_fig(r["nested"]["figures"], "AT-matched")["auc"], 0.75)),
        "",
        "AUC of the out-of-fold probabilities pooled over the held-out chromosomes (3 folds) "
        "or 1-Mb blocks (%d folds). %s %s" % (d["blocks"], _verdict("feature-file model", fl),
                                              _verdict("sequence model", sl)),
        "",
        "Against AT-matched background a window alone says little (see the tables below): "
        "once AT content is taken away, little in 300 bases sets an S. pombe origin apart, and "
        "only the window's surroundings (the sequence model's context) lift the figure. The "
        "richest AT islands are themselves the origins, so the genome holds too few equally "
        "AT-rich background windows, and the AT-matched set loses its most AT-rich origins; "
        "the \"AUC of AT share alone\" column shows that the pairs kept are matched.", "",
        "## Data", "",
        "- Genome: ASM294v2, chromosomes I, II, III (%d bp, %d gaps of N holding %d bases)."
        % (d["genome_length"], d["gaps"], d["gap_bases"]),
        "- Origins: the %d OriDB pombe records of status Likely (%d) or Confirmed (%d) that "
        "are at most %d bp long, one window centred on each record per length (windows holding "
        "a gap left out). Longer records (mostly 2D-gel fragments of several kb) are too "
        "imprecise to centre a window on; Dubious records are in neither class."
        % (d["origins"], d["origins_by_status"]["Likely"], d["origins_by_status"]["Confirmed"],
           st["max_origin_length"]),
        "- Background: windows at least %d bp from every one of the %d records and never "
        "holding a gap (%.2f Mb of the genome); per origin and length %d AT-matched window "
        "(AT share within %.4f, the tolerance doubling where the genome has none left) and %d "
        "uniform windows on the origin's chromosome; background windows never overlap."
        % (st["margin"], d["records"], d["background_bases"] / 1e6,
           st["negatives_at_matched_per_origin"], st["at_tolerance"],
           st["negatives_random_per_origin"]),
        "- AT-matched figures keep only the pairs whose AT shares differ by at most %.2f (%s)."
        % (st["at_pair_limit"], "; ".join("%s bp: %d of %d" % (L, v["pairs_within_limit"],
                                                               v["pairs"])
                                           for L, v in sorted(r["at_matching"].items(),
                                                              key=lambda t: int(t[0])))),
        "- Cross-validation: leaving out each chromosome, and each of %d blocks of about 1 Mb "
        "(bins of %d bp, the last of a chromosome joined to the one before when shorter than "
        "half a block; a window belongs to the block of its centre). Block %s is held out of "
        "everything the shipped models learn (fit, calibration, threshold) and gives the test "
        "fixture." % (d["blocks"], st["block_length"], st["held_out_block"]),
        "", "## Feature-file model (p0)", "",
        "Logistic regression on log(1 + x) of the 550 values, standardised (C = %g), both "
        "strands, trained on all window lengths at once and on both kinds of background. "
        "Calibration (Platt) and the threshold (%.3f, Youden's J) come from the blocked "
        "out-of-fold probabilities outside the held-out block."
        % (st["C"], fm["threshold"]), "",
        FIGURE_HEADER] + [figure_row(f) for f in fm["figures"]] + [
        "", "Per window length (AUC):", "",
        "| set | " + " | ".join("%s bp" % L for L in st["lengths"]) + " |",
        "|---|" + "---|" * len(st["lengths"])]
    for f in fm["figures"]:
        lines.append("| %s | %s |" % (f["name"], " | ".join(
            _f(f["per_length_auc"][str(L)]) for L in st["lengths"])))
    lines += ["", "What each part of the feature file carries: models that see only that part "
              "(the other values set to zero), each trained and tested on one kind of "
              "background (blocked folds):", "",
              "| features | AUC random | AUC AT-matched |", "|---|---|---|"]
    for row in r["feature_groups"]:
        lines.append("| %s | %s | %s |" % (row["features"], _f(row["random"]),
                                          _f(row["AT-matched"])))
    lines += ["", "Trained on one kind of background only, the model does better on that kind; "
              "the shipped model is trained on both, a compromise that keeps the random-"
              "background figure near the goal.", ""]
    ho = r.get("held_out", [])
    if ho:
        lines += ["The shipped model on block %s, which it never saw:" % st["held_out_block"],
                  "", FIGURE_HEADER] + [figure_row(f) for f in ho] + [""]
    sf = r["sequence_features"]
    lines += ["## Sequence model as first chosen (before nesting)", "",
              "The shipped sequence model is the nested choice of the section \"Nested choice "
              "of the sequence model\" below; this section and the genome-scale table describe "
              "the configuration first chosen on the outer folds, kept for comparison. "
              "Logistic regression (C = %g) on 12 AT-island features of a %d-bp window and "
              "the same 12 of its context, the window widened by 500 bases each side (cut at "
              "the chromosome's ends and at gaps): an origin is an AT island, larger than one "
              "window, so the window alone hardly tells it from an equally AT-rich stretch "
              "(see the rows \"alone\" below). The features are computed by the program (`tandrel sequence-features`, C++, mirrored bit for bit "
              "in pelvex): the window's AT share; the highest and lowest AT share of its "
              "50-bp and 100-bp sub-windows (the AT profile); the largest |A - T| of a 50-bp "
              "sub-window and |A - T| / (A + T) of the window (asymmetric A/T stretches); the "
              "longest run of A or of T and the share of bases in such runs of at least 6 "
              "(poly(dA:dT) tracts); the longest run of A/T letters, the share of bases in such "
              "runs of at least 12 and their number per kb. Every feature is the same on both "
              "strands. Trained on the %d-bp windows of the set above (both kinds of "
              "background); calibration from blocked out-of-fold scores outside the held-out "
              "block; threshold %.3f (below)." % (sm["C"], st["scan_window"],
                                                   st["scan_window"], sm["threshold"]), "",
              FIGURE_HEADER] + [figure_row(f) for f in sm["figures"]] + [
              "", "Sensitivity and specificity here are at the scan threshold, which is set "
              "for genome scans and so calls far fewer windows than a balanced-set threshold.",
              "", "What each feature adds (blocked folds, trained on both kinds of background):",
              "", "| features | AUC random | AUC AT-matched |", "|---|---|---|"]
    for row in sf:
        if "random" in row:
            lines.append("| %s | %s | %s |" % (row["feature"], _f(row["random"]),
                                              _f(row["AT-matched"])))
    lines += ["", "| feature | AUC alone, random | AUC alone, AT-matched | model without it, "
              "random | model without it, AT-matched |", "|---|---|---|---|---|"]
    for row in sf:
        if "alone_random" in row:
            lines.append("| %s | %s | %s | %s | %s |" % (
                row["feature"], _f(row["alone_random"]), _f(row["alone_AT-matched"]),
                _f(row["without_random"]), _f(row["without_AT-matched"])))
    lines += ["", "With the 550 feature-file values added to the AT-island features, AUC moves "
              "from %s to %s against random and from %s to %s against AT-matched background. "
              "The shipped sequence model leaves them out, so that a genome scan needs only "
              "the AT-island features of each window and of its context."
              % (_f(sf[0]["random"]), _f(sf[1]["random"]), _f(sf[0]["AT-matched"]),
                 _f(sf[1]["AT-matched"])), "",
              "![ROC curves](pombe_roc.png)", "",
              "![Precision-recall curves](pombe_pr.png)", "",
              "Precision depends on the ratio of origins to background (here one AT-matched "
              "and %d random background windows per origin window), not on the model alone; "
              "the genome-scale figures below give precision at the genome's own ratio."
              % st["negatives_random_per_origin"], "",
              "![Reliability](pombe_reliability.png)", "",
              "The reliability plot bins the out-of-fold probabilities and shows the share of "
              "origins in each bin, with origins and background weighed equally (the "
              "calibration was fitted on these same out-of-fold scores, so the plot shows the "
              "shape that a two-parameter calibration leaves, not an independent test): the "
              "models are calibrated for even odds, not for the rarity of origins in a "
              "genome.", ""]
    lines += ["## Genome scale", "",
              "Each chromosome scanned in windows of %d bp every %d bp by a model trained, "
              "calibrated and thresholded without it (nested blocked folds): the feature-file "
              "model through `tandrel predict --window`, the sequence model through "
              "`tandrel sequence-features --probability`. A window stands for its central %d "
              "bp; called windows that overlap form a region (their full extent, as `tandrel "
              "scan` merges them, which is why regions cover more of the genome than the "
              "called windows stand for); a window or region is on an origin when it "
              "overlaps a Likely or Confirmed record (of any length). The share threshold of "
              "a fold is the probability at which the fold's model calls %.0f %% of the windows "
              "of the other chromosomes (the %d Likely and Confirmed records, about 1 kb of AT "
              "island each, make up about 5 %% of the genome)."
              % (st["scan_window"], st["scan_step"], st["scan_step"],
                 100 * r["sequence_scan"]["target_share"],
                 d["status_counts"]["Likely"] + d["status_counts"]["Confirmed"]), "",
              SCAN_HEADER]
    if "features_scan" in r:
        lines += scan_rows("feature-file model", r["features_scan"])
    lines += scan_rows("sequence model", r["sequence_scan"])
    sc = r["sequence_scan"]["share_threshold"]
    lines += ["", "\"Chance\" is the share of all scan windows that overlap an origin: what "
              "calls at random would reach. What a probability means in a scan: at the share "
              "threshold, %.0f %% of the sequence model's called windows overlap a known "
              "origin (chance %.0f %%); its balanced-set probability of 0.5 means even odds "
              "between one origin window and one background window, not a 50 %% chance that a "
              "scan window holds an origin." % (100 * sc["window_precision"],
                                              100 * sc["window_precision_by_chance"]), ""]
    lines += ["![Chromosome track](pombe_track.png)", "",
              "Chromosome %s as the leave-one-chromosome-out scan of the sequence model saw "
              "it: above, the highest window probability in each 5-kb bin; below, every "
              "window of the 60 kb (%d-%d) that hold the most origins. Bars under the curves "
              "mark the OriDB records (Confirmed, Likely, and Dubious a little lower); the "
              "dashed line is the fold's share threshold." % (track[0].chrom, zoom[0], zoom[1]),
              ""]
    lines += nested_section(r)
    lines += end_section(r)
    lines += rank_section(r["nested"]["ranking"])
    with open(os.path.join(folder, "pombe.md"), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines))
