"""The validation report of the S. cerevisiae sequence model: plots sized to stay readable
where the guide shows them (half a page wide), and the Markdown text with every measured
figure against its goal.  PNG files carry no time stamp, so a rebuild gives the same bytes
with the same matplotlib."""

import os

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from sklearn.metrics import precision_recall_curve, roc_auc_score, roc_curve  # noqa: E402
from sklearn.metrics import average_precision_score  # noqa: E402

_PNG = {"Software": None}
TRACK_CHROM = "chrIII"
STYLE = {"font.size": 13, "axes.titlesize": 13, "axes.labelsize": 13, "legend.fontsize": 12,
         "xtick.labelsize": 12, "ytick.labelsize": 12}
COLOURS = ("#1f5fa8", "#d9730d", "#2a8a3e", "#8a2a7a")


def _save(fig, path):
    fig.savefig(path, dpi=100, metadata=_PNG)
    plt.close(fig)


def plot_roc_pr(curves, folder):
    with plt.rc_context(STYLE):
        fig, ax = plt.subplots(figsize=(5.6, 5.0))
        for (label, (y, s)), col in zip(curves.items(), COLOURS):
            fpr, tpr, _ = roc_curve(y, s)
            ax.plot(fpr, tpr, lw=2, color=col, label="%s\nAUC %.3f" % (label, roc_auc_score(y, s)))
        ax.plot([0, 1], [0, 1], color="0.6", lw=1, ls="--")
        ax.set_xlabel("false positive rate")
        ax.set_ylabel("true positive rate")
        ax.set_title("ROC, nested leave-one-chromosome-out")
        ax.legend(loc="lower right", frameon=False)
        ax.set_xlim(0, 1)
        ax.set_ylim(0, 1.01)
        fig.tight_layout()
        _save(fig, os.path.join(folder, "scer_sequence_roc.png"))

        fig, ax = plt.subplots(figsize=(5.6, 5.0))
        for (label, (y, s)), col in zip(curves.items(), COLOURS):
            prec, rec, _ = precision_recall_curve(y, s)
            ax.plot(rec, prec, lw=2, color=col, label="%s\nAP %.3f (%d:%d)" % (
                label, average_precision_score(y, s), int(np.sum(y == 1)), int(np.sum(y == 0))))
        ax.set_xlabel("recall")
        ax.set_ylabel("precision")
        ax.set_title("Precision-recall (origins : background)")
        ax.legend(loc="lower left", frameon=False)
        ax.set_xlim(0, 1)
        ax.set_ylim(0, 1.01)
        fig.tight_layout()
        _save(fig, os.path.join(folder, "scer_sequence_pr.png"))


def plot_reliability(data, p, folder, scan):
    """Left: the balanced-set probability against the share of origins among windows of
    that probability (origins and background weighed equally, as calibrated). Right: the
    same probability in the genome scan against the share of windows on a Confirmed origin."""
    role = np.array([r.role for r in data.rows])
    y = np.array([r.label for r in data.rows])
    ev = role == "eval"
    yy, pp = y[ev], p[ev]
    w = np.where(yy == 1, 0.5 / (yy == 1).sum(), 0.5 / (yy == 0).sum())
    bins = np.linspace(0, 1, 11)
    k = np.clip(np.digitize(pp, bins) - 1, 0, 9)
    mid, obs, cnt = [], [], []
    for i in range(10):
        m = k == i
        if m.sum() >= 5:
            mid.append(float(pp[m].mean()))
            obs.append(float((w[m] * yy[m]).sum() / w[m].sum()))
            cnt.append(int(m.sum()))
    with plt.rc_context(STYLE):
        fig, axes = plt.subplots(1, 2, figsize=(10, 4.6))
        ax = axes[0]
        ax.plot([0, 1], [0, 1], color="0.6", lw=1, ls="--")
        ax.plot(mid, obs, "o-", lw=2, color=COLOURS[0])
        ax.set_xlabel("predicted probability")
        ax.set_ylabel("share of origins (1:1 weights)")
        ax.set_title("Balanced test windows")
        ax.set_xlim(0, 1)
        ax.set_ylim(0, 1)
        ax = axes[1]
        rel = scan["reliability"]
        xs = [(r["from"] + r["to"]) / 2 for r in rel if r["windows"]]
        ys = [r["share_on_confirmed"] for r in rel if r["windows"]]
        ax.plot(xs, ys, "o-", lw=2, color=COLOURS[1])
        ax.axhline(scan["confirmed_window_share"], color="0.5", lw=1, ls=":")
        ax.set_xlabel("predicted probability")
        ax.set_ylabel("share of windows on an origin")
        ax.set_title("Genome scan (Confirmed origins)")
        ax.set_xlim(0, 1)
        ax.set_ylim(0, 1)
        fig.tight_layout()
        _save(fig, os.path.join(folder, "scer_sequence_reliability.png"))


def plot_track(track, conf, known, data, folder):
    starts, probs, thr = track[TRACK_CHROM]
    n = len(data.genome[TRACK_CHROM])
    with plt.rc_context(STYLE):
        fig, ax = plt.subplots(figsize=(12, 4.2))
        ax.fill_between((starts + 150) / 1e3, probs, color=COLOURS[0], lw=0, step="mid")
        ax.axhline(thr, color="k", lw=1, ls="--", label="threshold %.2f" % thr)
        likely_only = [iv for iv in known[TRACK_CHROM] if iv not in conf[TRACK_CHROM]]
        for i, (a, b) in enumerate(likely_only):
            ax.plot([(a + b) / 2e3] * 2, [1.03, 1.09], color=COLOURS[1], lw=1.5,
                    label="OriDB Likely" if i == 0 else None)
        for i, (a, b) in enumerate(conf[TRACK_CHROM]):
            ax.plot([(a + b) / 2e3] * 2, [1.1, 1.18], color="#c0182a", lw=1.5,
                    label="OriDB Confirmed" if i == 0 else None)
        ax.set_xlim(0, n / 1e3)
        ax.set_ylim(0, 1.2)
        ax.set_yticks([0, 0.5, 1])
        ax.set_xlabel("%s position (kb)" % TRACK_CHROM)
        ax.set_ylabel("probability")
        ax.set_title("%s scanned by the model that never saw it (300-bp windows, step 50)"
                     % TRACK_CHROM)
        ax.legend(loc="upper center", ncol=3, frameon=False, bbox_to_anchor=(0.5, -0.22))
        fig.tight_layout()
        _save(fig, os.path.join(folder, "scer_sequence_track.png"))


def _f(x, digits=3):
    return "%.*f" % (digits, x)


def _met(value, goal, higher=True):
    ok = value >= goal if higher else value <= goal
    return "met" if ok else "**not met**"


def write(folder, r, curves, data, p, thr, track, conf, known):
    plot_roc_pr(curves, folder)
    plot_reliability(data, p, folder, r["genome_scan"])
    plot_track(track, conf, known, data, folder)
    at, rnd, fr, ars, sc = (r["figures"]["at_matched"], r["figures"]["random"], r["fragments"],
                            r["arsseq"], r["genome_scan"])
    t100, t300 = sc["top"]["100"], sc["top"]["300"]
    lines = [
        "# S. cerevisiae sequence model: validation",
        "",
        "Built by `tools/models/build_scer_sequence_model.py` (every number below is written by it to "
        "`sequence_results.json`). The model reads the DNA of a 300-bp window: the best match "
        "of an ARS consensus sequence (ACS) weight matrix of %d positions on either strand, "
        "matches of the core `WTTTAYRTTTW` with at most one mismatch, poly(dA:dT) tracts and "
        "A/T share and skew on the B-element side (3' of the best match on its strand) and on "
        "the 5' side, and the same composition over the window; a logistic regression on "
        "these 16 values, Platt-calibrated. It answers genome scans; `p0`..`p3` and the "
        "window keep the feature-file model (`report.md`)." % r["settings"]["pwm_width"],
        "",
        "## How it was tested",
        "",
        "- Origins: the %d OriDB v2-Confirmed origins, one window each at the middle of the "
        "OriDB interval (no ACS annotation places it); training adds copies shifted by "
        "%s bp." % (r["origins"], ", ".join("%+d" % s for s in r["settings"]["shifts"] if s)),
        "- Background: per origin %d AT-matched and %d random windows, at least %d bp from "
        "every OriDB site and SGD ARS (%.2f Mb qualify)." % (
            r["settings"]["negatives_at_matched_per_origin"],
            r["settings"]["negatives_random_per_origin"], r["settings"]["margin"],
            r["background_bases"] / 1e6),
        "- Nested leave-one-chromosome-out: for each of the 16 chromosomes, the ACS matrix "
        "(from the SGD ACS sites of the other 15), C (from %s), the Platt calibration and the "
        "threshold were chosen by an inner leave-one-chromosome-out on the other 15, the "
        "matrix rebuilt in every inner fold. No test chromosome teaches the model anything." %
        ", ".join("%g" % c for c in r["settings"]["C_grid"]),
        "- Threshold: the probability that calls %.0f %% of the inner out-of-fold random "
        "background, fixed in advance so that a genome scan calls a few per cent of the "
        "genome. Sensitivity and specificity below use each fold's own threshold." %
        (100 * r["settings"]["background_call_share"]),
        "- Confidence intervals: %d bootstrap rounds resampling origins (each with its "
        "background windows) or whole chromosomes, never single windows." %
        r["settings"]["bootstrap_rounds"],
        "",
        "## Figures against the goals",
        "",
        "| figure | measured | 95 % CI (origins) | 95 % CI (chromosomes) | goal | |",
        "|---|---|---|---|---|---|",
        "| AUC vs AT-matched background | %s | %s–%s | %s–%s | ≥ 0.90 | %s |" % (
            _f(at["auc"]), _f(at["auc_ci95_origins"][0]), _f(at["auc_ci95_origins"][1]),
            _f(at["auc_ci95_chromosomes"][0]), _f(at["auc_ci95_chromosomes"][1]),
            _met(at["auc"], 0.90)),
        "| AUC vs random background | %s | %s–%s | %s–%s | ≥ 0.96 | %s |" % (
            _f(rnd["auc"]), _f(rnd["auc_ci95_origins"][0]), _f(rnd["auc_ci95_origins"][1]),
            _f(rnd["auc_ci95_chromosomes"][0]), _f(rnd["auc_ci95_chromosomes"][1]),
            _met(rnd["auc"], 0.96)),
        "| share of the genome called (LOCO scan) | %.1f %% | | | ≤ 10 %% | %s |" % (
            100 * sc["share_called"], _met(sc["share_called"], 0.10, higher=False)),
        "| top 100 regions on Confirmed origins | %d (chance %.0f) | | | ≥ 70 | %s |" % (
            t100["confirmed"], t100["expected_confirmed"], _met(t100["confirmed"], 70)),
        "| top 100 regions on Confirmed or Likely | %d (chance %.0f) | | | ≥ 85 | %s |" % (
            t100["confirmed_or_likely"], t100["expected_confirmed_or_likely"],
            _met(t100["confirmed_or_likely"], 85)),
        "",
        "At each fold's threshold: sensitivity %s, specificity %s against AT-matched and %s "
        "against random background. AUC per held-out chromosome: %s ± %s (AT-matched), "
        "%s ± %s (random)." % (
            _f(at["sensitivity"]), _f(at["specificity"]), _f(rnd["specificity"]),
            _f(at["auc_per_fold_mean"]), _f(at["auc_per_fold_sd"]),
            _f(rnd["auc_per_fold_mean"]), _f(rnd["auc_per_fold_sd"])),
        "",
        "The top-100 figures here come from this tool's own merge (windows at or above the "
        "threshold whose 300-bp extents overlap or touch form a region, ranked by peak "
        "probability); `docs/validation/scan.md` gives them for `tandrel scan` with the "
        "same held-out models (`tools/models/train_loco_models.py`).",
        "",
        "### Why the AUC goals are missed",
        "",
        "The best ACS match carries most of the signal; tracts, skew and flank composition "
        "add a few hundredths, and nothing else tried earned its place (plain "
        "leave-one-chromosome-out, matrix rebuilt in every fold, C = 0.1):",
        "",
        "| features and model | AUC vs AT-matched | AUC vs random |",
        "|---|---|---|",
    ] + ["| %s | %s | %s |" % (e["variant"], _f(e["at-matched"]), _f(e["random"]))
         for e in r["experiments"]] + [
        "",
        "What "
        "remains is biological: the ACS is itself A/T-rich, so AT-matched background holds "
        "ACS-like matches by chance, and a share of Confirmed origins have no strong match "
        "in the 300 bp around the middle of their interval (%d of the %d intervals are longer "
        "than the window, and ORC sites that differ from the consensus are known). The "
        "genome-scale figures, not the balanced AUC, are what a scan user meets." % (
            r["origins_longer_than_window"], r["origins"]),
        "",
        "## Independent sets",
        "",
        "- **Non-replicating fragments** (%d cloned fragments that did not replicate in ARS "
        "assays; sacCer1 coordinates, so windows start at least 500 bp inside each end; "
        "the corrupt row 161 and fragments overlapping a Confirmed origin are left out): "
        "%d windows, %.1f %% called, %.1f %% of fragments with a called window; AUC of origins "
        "against these windows %s." % (
            fr["fragments"], fr["windows"], 100 * fr["windows_called"],
            100 * fr["fragments_with_a_called_window"],
            _f(fr["auc_origins_vs_fragment_windows"])),
        "- **ARS-seq contigs** (Liachko et al. 2013; one window on each contig's core, "
        "scored by the model that never saw its chromosome): %d of %d recovered. By their "
        "best OriDB tier: %s." % (
            ars["all"]["recovered"], ars["all"]["contigs"],
            "; ".join("%s %d of %d" % (k, v["recovered"], v["contigs"])
                      for k, v in sorted(ars.items()) if k != "all")),
        "",
        "## Genome scale",
        "",
        "Each chromosome scanned (300-bp windows, step 50) by the model that never saw it, "
        "calls at that model's threshold: %d of %d windows called (%.1f %%), %d regions "
        "covering %.1f %% of the genome. Precision: %.3f of called windows and %.3f of "
        "called regions overlap a Confirmed origin (%.3f and %.3f Confirmed or Likely). The "
        "mean probability over all windows is %.3f, while %.3f of windows overlap a "
        "Confirmed origin: the probability is calibrated on balanced windows (origins and "
        "background weighed equally) and says how origin-like a window looks, not the "
        "chance that it holds an origin; the right-hand reliability plot shows what a "
        "probability means in a scan." % (
            sc["windows_called"], sc["windows"], 100 * sc["share_windows_called"],
            sc["regions"], 100 * sc["share_called"], sc["window_precision"],
            sc["region_precision"], sc["window_precision_confirmed_or_likely"],
            sc["region_precision_confirmed_or_likely"], sc["mean_probability"],
            sc["confirmed_window_share"]),
        "",
        "Top 300 regions: %d on Confirmed origins (chance %.0f), %d on Confirmed or Likely "
        "(chance %.0f)." % (t300["confirmed"], t300["expected_confirmed"],
                            t300["confirmed_or_likely"], t300["expected_confirmed_or_likely"]),
        "",
        "![ROC](scer_sequence_roc.png) ![Precision-recall](scer_sequence_pr.png)",
        "",
        "![Reliability](scer_sequence_reliability.png)",
        "",
        "![%s track](scer_sequence_track.png)" % TRACK_CHROM,
        "",
        "## The shipped logistic model",
        "",
        "%s: trained by the same procedure on all 16 chromosomes (C %g, threshold %.3f), "
        "flagged as not validated on those species. S. cerevisiae's own scan model is the "
        "boosted one of [scan_models.md](scan_models.md), which beats this one on the same "
        "folds. Provenance: %s." % (
            r["model"]["file"], r["model"]["C"], r["model"]["threshold"],
            r["model"]["provenance"]["training_data_summary"]),
        "",
        "Reproduce: `/usr/bin/python3 tools/models/build_scer_sequence_model.py --tandrel "
        "build/bin/tandrel` (a minute or two on 6 cores).",
        "",
    ]
    with open(os.path.join(folder, "scer_sequence.md"), "w") as f:
        f.write("\n".join(lines))
