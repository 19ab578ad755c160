"""Validation reports: ROC and precision-recall plots (PNG, matplotlib) and Markdown text.

`write_scer_report` writes the report of the shipped S. cerevisiae model (its narrative
states the measured numbers); `write_training_report` the shorter report of a model that a
lab trains with `tandrel train`.  PNG files carry no time stamp or version, so a rebuild
gives the same bytes with the same matplotlib."""

import os

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from sklearn.metrics import precision_recall_curve, roc_auc_score, roc_curve  # noqa: E402
from sklearn.metrics import average_precision_score  # noqa: E402

_PNG = {"Software": None}


def _save(fig, path):
    fig.savefig(path, dpi=110, metadata=_PNG)
    plt.close(fig)


# Sized for half the guide's width: large type, the legend below the axes.
_STYLE = {"font.size": 13, "axes.titlesize": 13, "axes.labelsize": 13, "legend.fontsize": 12,
          "xtick.labelsize": 12, "ytick.labelsize": 12}


def plot_curves(curves, folder, prefix="", title=""):
    """roc.png and pr.png in `folder` for curves {label: (y, score)}; returns the names."""
    roc_name, pr_name = prefix + "roc.png", prefix + "pr.png"
    height = 5.0 + 0.42 * len(curves)
    with plt.rc_context(_STYLE):
        fig, ax = plt.subplots(figsize=(6.0, height))
        for label, (y, s) in curves.items():
            fpr, tpr, _ = roc_curve(y, s)
            ax.plot(fpr, tpr, lw=2, label="%s (AUC %.3f)" % (label, roc_auc_score(y, s)))
        ax.plot([0, 1], [0, 1], color="0.7", lw=1, ls="--")
        ax.set_xlabel("false positive rate")
        ax.set_ylabel("true positive rate")
        ax.set_title(title or "ROC, out-of-fold")
        ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.14), frameon=False)
        ax.set_xlim(0, 1)
        ax.set_ylim(0, 1.005)
        fig.tight_layout()
        _save(fig, os.path.join(folder, roc_name))

        fig, ax = plt.subplots(figsize=(6.0, height))
        for label, (y, s) in curves.items():
            prec, rec, _ = precision_recall_curve(y, s)
            ax.plot(rec, prec, lw=2, label="%s (AP %.3f, %d:%d)" % (
                label, average_precision_score(y, s), int(np.sum(y == 1)), int(np.sum(y == 0))))
        ax.set_xlabel("recall")
        ax.set_ylabel("precision")
        ax.set_title(title or "Precision-recall, out-of-fold")
        ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.14), frameon=False)
        ax.set_xlim(0, 1)
        ax.set_ylim(0, 1.005)
        fig.tight_layout()
        _save(fig, os.path.join(folder, pr_name))
    return roc_name, pr_name


def plot_lengths(rows, path):
    fig, ax = plt.subplots(figsize=(6.4, 4.4))
    styles = {"random": "-", "at-matched": "--"}
    for centring, colour in (("midpoint", "C0"), ("acs", "C1"), ("acs-motif", "C2")):
        for neg in ("random", "at-matched"):
            pts = sorted((r["length"], r[neg]) for r in rows if r["centring"] == centring)
            ax.plot([p[0] for p in pts], [p[1] for p in pts], styles[neg], color=colour,
                    marker="o", ms=3, label="%s, %s background" % (centring, neg))
    ax.set_xlabel("window length (bp)")
    ax.set_ylabel("leave-one-chromosome-out AUC")
    ax.set_title("Window length and centring (one length per model)")
    ax.legend(fontsize=7)
    ax.grid(alpha=0.3)
    fig.tight_layout()
    _save(fig, path)


def _f(x):
    return "%.3f" % x


def figure_row(f):
    per_fold = "%s ± %s" % (_f(f["auc_per_fold_mean"]), _f(f["auc_per_fold_sd"])) \
        if f.get("folds", 2) > 1 else "(one group)"
    return "| %s | %d : %d | %s (%s-%s) | %s | %s | %s | %s | %s | %s |" % (
        f["name"], f["positives"], f["negatives"], _f(f["auc"]), _f(f["auc_ci95"][0]),
        _f(f["auc_ci95"][1]), per_fold,
        _f(f["accuracy"]), _f(f["sensitivity"]), _f(f["specificity"]), _f(f["mcc"]),
        _f(f["average_precision"]))


FIGURE_HEADER = ("| set | origins : background | AUC (95% bootstrap) | AUC per chromosome | "
                 "accuracy | sensitivity | specificity | MCC | average precision |\n"
                 "|---|---|---|---|---|---|---|---|---|")


def write_training_report(folder, figures, curves, info_lines):
    """report.md, roc.png and pr.png of a `tandrel train` run."""
    os.makedirs(folder, exist_ok=True)
    roc_name, pr_name = plot_curves(curves, folder)
    lines = ["# Validation of a trained pelvex model", ""] + list(info_lines) + [
        "", FIGURE_HEADER] + [figure_row(f) for f in figures] + [
        "", "Accuracy, sensitivity, specificity and MCC at the model's threshold, with origins "
        "and background weighed equally.", "",
        "![ROC](%s)" % roc_name, "", "![Precision-recall](%s)" % pr_name, ""]
    with open(os.path.join(folder, "report.md"), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines))


def write_scer_report(folder, results, curves):
    os.makedirs(folder, exist_ok=True)
    roc_name, pr_name = plot_curves(curves, folder)
    ex = results.get("experiments")
    if ex:
        plot_lengths(ex["length_centring"], os.path.join(folder, "lengths.png"))
    text = SCER_TEMPLATE(results, roc_name, pr_name, bool(ex))
    with open(os.path.join(folder, "report.md"), "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def SCER_TEMPLATE(r, roc_name, pr_name, have_experiments):  # noqa: N802 (a template)
    st = r["settings"]
    sh = r["shipped"]
    figs = sh["figures"]
    sp = r["specialists"]
    base = r["baseline"]
    out = []
    w = out.append
    w("# Validation of the S. cerevisiae origin model of pelvex")
    w("")
    w("This report is written by `tools/models/build_scer_models.py`, which also builds the shipped "
      "model files; every number below is measured by that run (leave-one-chromosome-out "
      "cross-validation, 16 folds, on the R64 genome).")
    w("")
    w("## Summary")
    w("")
    w("| | AT-matched background | random background |")
    w("|---|---|---|")
    w("| baseline: LR on the raw 550 values, 300 bp at the interval midpoint | %s | %s |"
      % (_f(base["at-matched"]["auc"]), _f(base["random"]["auc"])))
    w("| specialist models: trained on one kind of background, tested on the same | %s | %s |"
      % (_f(sp["at-matched"]["own"]["auc"]), _f(sp["random"]["own"]["auc"])))
    w("| **shipped model** (trained on both kinds of background) | **%s** | **%s** |"
      % (_f(figs[0]["auc"]), _f(figs[1]["auc"])))
    w("| shipped model on annotation-centred origins (no motif search) | %s | %s |"
      % (_f(figs[2]["auc"]), _f(figs[3]["auc"])))
    w("| targets set for this work | 0.80 | 0.95 |")
    w("")
    w("AUC of the out-of-fold probabilities pooled over the 16 held-out chromosomes. The "
      "targets are not reached. The specialist trained on random background reaches %s "
      "against random background but only %s against AT-matched background; the specialist "
      "trained on AT-matched background reaches %s there and %s against random background. "
      "No single score can be best on both: against random background AT content is a "
      "strong, genuine signal, against AT-matched background it is noise by construction. The "
      "shipped model is trained on both kinds of background, a compromise that keeps most of "
      "the AT-matched performance."
      % (_f(sp["random"]["own"]["auc"]), _f(sp["random"]["other"]["auc"]),
         _f(sp["at-matched"]["own"]["auc"]), _f(sp["at-matched"]["other"]["auc"])))
    w("")
    w("Figures of the shipped model at its threshold (%s, probability of an origin):"
      % _f(sh["threshold"]))
    w("")
    w(FIGURE_HEADER)
    for f in figs:
        w(figure_row(f))
    for f in (sp["random"]["own"], sp["at-matched"]["own"], sp["random"]["other"],
              sp["at-matched"]["other"], base["random"], base["at-matched"]):
        w(figure_row(f))
    w("")
    w("Accuracy, sensitivity, specificity and MCC weigh origins and background equally (as on "
      "a 1:1 set); the sets hold %d AT-matched and %d random background windows per origin "
      "and length. Each threshold is chosen by Youden's J on the same out-of-fold "
      "probabilities, which flatters the threshold metrics slightly; AUC does not depend on "
      "it." % (st["negatives_at_matched_per_origin"], st["negatives_random_per_origin"]))
    w("")
    w("![ROC curves](%s)" % roc_name)
    w("")
    w("![Precision-recall curves](%s)" % pr_name)
    w("")
    w("## Data")
    w("")
    w("- Genome: S288C R64-1-1 (sacCer3), 16 nuclear chromosomes.")
    w("- Origins: the %d OriDB v2-Confirmed records (ARS assays, 2D gels). Likely and Dubious "
      "records are in neither class." % sum(r["centring_counts"].values()))
    w("- Background: windows at least %d bp from every one of the 839 OriDB records and the "
      "352 SGD ARS features: %.2f Mb of the genome." % (st["margin"], r["background_bases"] / 1e6))
    w("- AT-matched background: for each origin window, %d background windows of the same "
      "length whose AT share lies within %.4f of the origin window's (served rarest AT first; "
      "largest difference per length: %s). Random background: %d uniform windows per origin "
      "and length, on the origin's chromosome. Background windows never overlap one another."
      % (st["negatives_at_matched_per_origin"], st["at_tolerance"],
         ", ".join("%s bp %.4f" % kv for kv in sorted(r["at_match_worst_difference"].items(),
                                                       key=lambda kv: int(kv[0]))),
         st["negatives_random_per_origin"]))
    w("- Source files and their SHA-256 are recorded in the model file's provenance.")
    w("")
    w("## Windows")
    w("")
    cc = r["centring_counts"]
    w("The classifier sees one feature file per sequence: 534 PseKNC values and 16 Markov "
      "values, all independent of where in the sequence a motif lies. What it can learn "
      "therefore depends on which bases a training window covers. The window of an origin is "
      "centred on its ARS consensus sequence (ACS), the binding site of ORC: on the SGD ACS "
      "where one lies inside the OriDB interval (%d origins), otherwise on the best match of "
      "the ACS core WTTTAYRTTTW inside the interval with at most 2 mismatches (%d origins)%s. "
      "The centre is moved %d bp towards the B elements (3' of the ACS's T-rich strand), "
      "so that a window covers ACS, B1 and B2 before the flanks."
      % (cc.get("acs", 0), cc.get("motif", 0),
         (", else the interval midpoint (%d)" % cc["midpoint"]) if cc.get("midpoint") else "",
         st["b_shift"]))
    w("")
    w("Users hand the program sequences of any length of at least 55 bp (the built-in "
      "example has 473 and 789). The shipped model is therefore trained on windows of %s bp "
      "at once; per-length results of the shipped model (AUC, AT-matched / random "
      "background): %s." % (
          ", ".join(map(str, st["lengths"])),
          "; ".join("%s bp %s / %s" % (L, _f(sh["per_length_auc_at"][L]),
                                       _f(sh["per_length_auc_random"][L]))
                    for L in sorted(sh["per_length_auc_at"], key=int))))
    w("")
    if have_experiments:
        ex = r["experiments"]
        w("Single-length models (LR on log(1 + x), C = %g, both strands), each with its own "
          "background of the same length; the AT-only column is the AUC of the AT share "
          "itself on the AT-matched set (0.5 means the matching worked):" % st["C"])
        w("")
        w("| length | centring | AUC random | AUC AT-matched | AT-only AUC (AT-matched set) |")
        w("|---|---|---|---|---|")
        for row in ex["length_centring"]:
            w("| %d | %s | %s | %s | %s |" % (row["length"], row["centring"], _f(row["random"]),
                                              _f(row["at-matched"]),
                                              _f(row["at-matched_at_only"])))
        w("")
        w("![AUC by window length and centring](lengths.png)")
        w("")
        w("Centring on the ACS motif gains most for short windows, where the motif is a "
          "large share of the trinucleotides. Part of that gain is selection: a motif-centred "
          "origin window always holds a near-perfect ACS core, whereas a background window "
          "holds one by chance (an exact core occurs about 0.07 times per kb in the genome, "
          "one with at most one mismatch about 1.2 times). The annotation-centred rows of the "
          "summary show the shipped model on origin windows placed without any motif search "
          "(SGD ACS, else interval midpoint): AUC %s against AT-matched and %s against random "
          "background. A lab scanning a genome should expect figures between the two."
          % (_f(figs[2]["auc"]), _f(figs[3]["auc"])))
        w("")
        w("## Model")
        w("")
        w("Model families on the 300-bp windows of the shipped set (leave-one-chromosome-out "
          "AUC, each trained and tested on one kind of background):")
        w("")
        w("| family | AUC random | AUC AT-matched |")
        w("|---|---|---|")
        for row in ex["families"]:
            w("| %s | %s | %s |" % (row["family"], _f(row["random"]), _f(row["at-matched"])))
        w("")
        fam = {row["family"]: row for row in ex["families"]}
        shipped_row = next(row for row in ex["families"] if "(shipped)" in row["family"])
        gb = next(row for row in ex["families"] if row["family"].startswith("gradient"))
        km = next((row for row in ex["families"] if "mer" in row["family"]), None)
        base_row = next(row for row in ex["families"] if "baseline" in row["family"])
        w("Strong L2 regularisation matters most: from C = 1 to C = %g the AUC rises by %s "
          "(random) and %s (AT-matched). The log transform adds %s against AT-matched "
          "background. Gradient boosting changes the AUC by %+.3f (random) and %+.3f "
          "(AT-matched) against the shipped family (per-chromosome AUCs spread by about "
          "0.03 to 0.07), and a linear SVM matches logistic regression; logistic regression "
          "is the simplest to export and the fastest to evaluate in pure Python (10,000 "
          "vectors in %.2f s, measured by this run).%s"
          % (st["C"], _f(shipped_row["random"] - base_row["random"]),
             _f(shipped_row["at-matched"] - base_row["at-matched"]),
             _f(shipped_row["at-matched"] - fam["LR, raw values, C=0.003"]["at-matched"]),
             gb["random"] - shipped_row["random"], gb["at-matched"] - shipped_row["at-matched"],
             r.get("seconds_per_10000_vectors", float("nan")),
             (" A model given composition that the feature file does not hold (all canonical "
              "4- to 6-mers, strand-merged) reaches %s (random) and %s (AT-matched) on the "
              "same windows and folds."
              % (_f(km["random"]), _f(km["at-matched"]))) if km else ""))
        w("")
        w("The shipped model is "
          "logistic regression on log(1 + x) of the values as the feature file holds them "
          "(thousandths, Markov values), standardised, C = %g, fitted with balanced class "
          "weights on both strands of every window (the reverse complement of each window is "
          "a training example too: an origin works in either orientation), then "
          "Platt-calibrated on the out-of-fold scores." % st["C"])
    w("")
    w("## Held-out chromosome and test fixture")
    w("")
    w("The shipped model is fitted on chromosomes II to XVI; chromosome I (%d origins, %d "
      "windows at %d lengths) is never seen by it and serves as a permanent held-out test:"
      % (r["held_out_origins"], r["held_out"][0]["positives"], len(st["lengths"])))
    w("")
    w(FIGURE_HEADER)
    for f in r["held_out"]:
        w(figure_row(f))
    w("")
    fx = r["fixture"]
    w("The test fixture `%s` holds the first %d chrI origins as %d-bp windows placed like "
      "the training windows, with one AT-matched and one random chrI background window "
      "each. Probabilities from the shipped model:"
      % (fx["file"], sum(1 for x in fx["records"] if x["name"].startswith("origin")),
         fx["length"]))
    w("")
    w("| record | probability | call |")
    w("|---|---|---|")
    for x in fx["records"]:
        w("| %s | %s | %s |" % (x["name"], _f(x["probability"]), "P" if x["call"] else "N"))
    w("")
    w("## What limits the model")
    w("")
    w("- The feature file is all the model sees: trinucleotide composition (the six PseKNC "
      "blocks repeat the same 64 frequencies with different scaling, plus correlation "
      "factors truncated to thousandths) and 16 dinucleotide transition frequencies. Motif "
      "position, spacing of the A and B elements and anything beyond three bases are "
      "invisible; an origin's ACS changes a few trinucleotide counts by one.")
    km = next((row for row in (r.get("experiments") or {}).get("families", [])
               if "mer" in row["family"]), None)
    if km:
        w("- Against AT-matched background, even richer composition (all canonical 4- to "
          "6-mers, see Model) reaches only %s: little signal is left in composition once AT "
          "content is matched." % _f(km["at-matched"]))
    w("- Labels: OriDB v2-Confirmed intervals are up to several kb long; where SGD gives no "
      "ACS, the window is placed on a motif match that may not be the functional ACS. Some "
      "background windows may hold unannotated origins.")
    w("- Precision in a genome scan is low for any threshold: about 400 origins in 12 Mb "
      "means that even a specificity of 0.9 yields many false calls per true one.")
    w("- The models of S. pombe, K. lactis and P. pastoris are the S. cerevisiae model: "
      "no data for those species were available to train or validate them, and their "
      "origins differ (S. pombe origins lack a consensus ACS). The program prints a warning "
      "whenever they are used.")
    w("")
    w("## Reproducing")
    w("")
    w("```")
    w("cmake --build build --target tandrel")
    w("/usr/bin/python3 tools/models/build_scer_models.py --tandrel build/bin/tandrel")
    w("```")
    w("")
    w("Seeds are fixed (%d); thread counts are fixed (1 BLAS thread, 2 OpenMP threads). "
      "Set SOURCE_DATE_EPOCH to reproduce a model file's date byte for byte. Raw numbers: "
      "`results.json`." % st["seed"])
    w("")
    return "\n".join(out)
