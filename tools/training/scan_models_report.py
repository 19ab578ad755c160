"""The validation page of the S. cerevisiae scan models (docs/validation/scan_models.md),
written from the figures of tools/models/build_scer_scan_model.py."""

from . import model_file


def _pct(x):
    return "%.1f %%" % (100 * x)


def write_page(path, out):
    v = out["variants"]
    shipped = v[-1]
    c = out["shipped"]["choice"]
    lines = [
        "# S. cerevisiae scan models: hard negatives, boosted trees and chromosome ends",
        "",
        "This page is written by `tools/models/build_scer_scan_model.py` (run by `make models`), which "
        "also builds the shipped scan model `package/models/s_cerevisiae_sequence.json`; every "
        "number below comes from that run and is stored in [`scan_models.json`]"
        "(scan_models.json).",
        "",
        "## How it is measured",
        "",
        "Nested leave-one-chromosome-out over the 16 chromosomes of R64. For each held-out "
        "chromosome everything that learns is decided on the other fifteen: the ACS matrix "
        "(their SGD ACS sites), the hard negatives (a first scan of them by the same learner; "
        "its highest peaks at least 2 kb from every OriDB record of any status and every SGD "
        "ARS, one per training origin, at least 1 kb apart), and, from an inner "
        "leave-one-chromosome-out scan of the fifteen (each scored by a model that did not see "
        "it; the inner folds use the outer fold's matrix), the Platt calibration, the threshold "
        "(calling %.1f %% of that scan's windows) and the end rule. The held-out chromosome is "
        "then scanned (300-bp windows every 50 bases, regions called as `tandrel scan` calls "
        "them, peaks at least 1000 bases apart) and the regions of all sixteen are ranked "
        "together by peak probability, as in [scan.md](scan.md). Origins are OriDB v2 "
        "statuses; a region counts when it shares a base with an origin." % (
            100 * 0.035),
        "",
        "## Every variant on the same folds",
        "",
        "| model | top 100: Confirmed | Confirmed or Likely | top 300: Confirmed | Confirmed or "
        "Likely | genome called | top 100 within 2 kb of an end | AUC AT-matched | AUC random "
        "| ARS-seq tested positive vs negative (best window) |",
        "|---|---|---|---|---|---|---|---|---|---|",
    ]
    for r in v:
        s = r["scan"]
        lines.append("| %s | %d | %d | %d | %d | %s | %d | %.3f | %.3f | %.3f |" % (
            r["name"], s["top"]["100"]["confirmed"], s["top"]["100"]["confirmed_or_likely"],
            s["top"]["300"]["confirmed"], s["top"]["300"]["confirmed_or_likely"],
            _pct(s["share_called"]), s["top100_within_2kb_of_an_end"], r["auc_at_matched"],
            r["auc_random"], r["arsseq_best_window_auc"]))
    pos, neg = shipped["arsseq_tested"]
    lines += [
        "",
        "The last four rows start from the end-rule variant above them (leaves of at least "
        "20 training windows, one hard negative per origin, mined by a first model that saw "
        "the chromosome it scans) and change where the hard negatives come from, their "
        "number, then the learner, or the leaves. Cross-fitted hard negatives: each training "
        "chromosome's false peaks come from a first model that did not see it (in the outer "
        "fit, the inner fold's first model of that chromosome; in the inner fits, one first "
        "model per group of %d of the other chromosomes), so that they are the peaks a model "
        "falls for on new sequence rather than those it half-learnt. Two hard negatives per "
        "origin, then with them the mean score of three models, with leaves of at least 20, "
        "50 and 100 windows, fitted on the same rows. The shipped variant keeps one hard "
        "negative per origin and asks every leaf to hold at least 50 training windows: with "
        "some 400 Confirmed origins, each seen as five shifted copies, a leaf then stands for "
        "a motif arrangement that several origins share rather than for one origin's copies. "
        "These rows were compared on the outer folds themselves, with no inner choice among "
        "them, so a lead of a few regions owes something to the luck of the folds."
        % out.get("cross_groups", 3),
        "",
        "The AUCs are those of the held-out windows of [scer_sequence.md](scer_sequence.md) "
        "(one 300-bp window at the middle of each OriDB v2-Confirmed origin against 3 "
        "AT-matched and 3 random background windows per origin). The ARS-seq column scores the "
        "contigs of Liachko et al. (2013) that were tested one by one (%d replicated, %d did "
        "not) by the best scan window inside each (without the end rule, which is not about "
        "ARS activity)." % (pos, neg),
        "",
        "## Chromosome ends, before and after",
        "",
        "Subtelomeric X elements carry an ARS consensus sequence: on plasmids they replicate, "
        "in the chromosome they fire rarely and late, and OriDB lists most as Dubious or not at "
        "all. A window whose centre lies closer than a distance to a chromosome end loses a "
        "penalty from its score (log-odds) before calibration; the inner scans chose the "
        "distance and the penalty from %s, per fold:" % ", ".join(
            "(%d, %g)" % (d, p) for d, p in [(0, 0), (1000, 1), (1000, 2), (1000, 4), (1000, 8),
                                              (2000, 1), (2000, 2), (2000, 4), (2000, 8),
                                              (5000, 1), (5000, 2), (5000, 4), (5000, 8)]),
        "",
        "| held-out chromosome | distance (bases) | penalty | threshold |",
        "|---|---|---|---|",
    ]
    for h, f in shipped["folds"].items():
        lines.append("| %s | %d | %g | %.3f |" % (h, f["distance"], f["penalty"], f["threshold"]))
    b, a = shipped["scan_without_ends"], shipped["scan"]
    lines += [
        "",
        "| shipped model | top 100: Confirmed | Confirmed or Likely | top 300: Confirmed | "
        "Confirmed or Likely | top 100 within 2 kb of an end | genome called |",
        "|---|---|---|---|---|---|---|",
    ]
    for name, s in (("without the end rule", b), ("with it", a)):
        lines.append("| %s | %d | %d | %d | %d | %d | %s |" % (
            name, s["top"]["100"]["confirmed"], s["top"]["100"]["confirmed_or_likely"],
            s["top"]["300"]["confirmed"], s["top"]["300"]["confirmed_or_likely"],
            s["top100_within_2kb_of_an_end"], _pct(s["share_called"])))
    fc, fn = shipped["fragment_windows_called"]
    lines += [
        "",
        "The shipped model (trained on all sixteen chromosomes) takes its calibration, "
        "threshold (%.3f) and end rule (%d bases, penalty %g) from the leave-one-chromosome-out "
        "scan above, as each fold took them from its inner scan. `tandrel scan` applies the "
        "rule only to records that end in telomeric repeats or are at least 200 kb long (the "
        "shortest chromosome has 230 kb), never to the ends of draft contigs, says which "
        "records it treated so, and `--no-ends` turns it off." % (c["threshold"], c["distance"],
                                                                 c["penalty"]),
        "",
        "## What a call's rank means",
        "",
        "The model file carries the precision of this ranking (`rank_precision`): for every "
        "tenth region of the shipped variant's leave-one-chromosome-out scan above, its peak "
        "probability and the share of the regions ranked up to it that lie on a Confirmed or "
        "Likely origin. `tandrel scan` gives each call the value at the first tabulated rank "
        "whose peak is not above the call's own (its `expected_precision` in PREFIX.json); "
        "1 minus it is the call's q-value in the usual sense, the expected share of false "
        "calls among those ranked at least as high. On this scan:",
        "",
        "| regions ranked down to | peak probability there | share on Confirmed or Likely |",
        "|---|---|---|",
    ] + ["| %d | %.4f | %.3f |" % (10 * (i + 1) if 10 * (i + 1) <= shipped["scan"]["regions"]
                                    else shipped["scan"]["regions"],
                                    shipped["rank_precision"]["peak"][i],
                                    shipped["rank_precision"]["precision"][i])
         for i in [k for k in (9, 29, 49, 99, 199) if k < len(shipped["rank_precision"]["peak"])]
         + [len(shipped["rank_precision"]["peak"]) - 1]] + [
        "",
        "## Non-replicating fragments",
        "",
        "Of the %d 300-bp windows inside the OriDB fragments that did not replicate in ARS "
        "assays (as in [scer_sequence.md](scer_sequence.md)), the shipped variant calls %d "
        "(%s) at each fold's threshold." % (fn, fc, _pct(fc / fn if fn else 0)),
        "",
    ]
    if out.get("ablation", {}).get("variants"):
        beside = out["ablation"].get("beside", shipped["name"])
        lines += ablation_lines(out["ablation"], next(r for r in v if r["name"] == beside))
    model_file.write_text_atomically(path, "\n".join(lines))


def ablation_lines(ab, base):
    """The section on the candidate features, each measured alone and all together."""
    bars = ab["earns_its_place"]
    lines = [
        "## Extra features, each alone and together",
        "",
        "Candidate features beside the 16 motif features, added to the variant '%s' "
        "(the same learner, hard negatives, end rule and settings) and measured on the same "
        "nested folds (`tools/training/extra_features.py`). Each is a count or share of the "
        "window's letters or of its chromosome around it, so nothing about them is learnt and no "
        "held-out chromosome teaches a model anything:" % base["name"],
        "",
    ]
    for g, f in ab["features"].items():
        lines.append("- %s: %s" % (f["title"], ", ".join("`%s`" % n for n in f["names"])))
    lines += [
        "",
        "A group would ship only if it earned its place: top 300 at least %d Confirmed or "
        "Likely, top 100 at least %d Confirmed or Likely and %d Confirmed, at most %s of the "
        "genome called." % (bars["top 300 Confirmed or Likely at least"],
                            bars["top 100 Confirmed or Likely at least"],
                            bars["top 100 Confirmed at least"],
                            _pct(bars["genome called at most"])),
        "",
        "| model | top 100: Confirmed | Confirmed or Likely | top 300: Confirmed | Confirmed or "
        "Likely | genome called | AUC AT-matched | AUC random | earns its place |",
        "|---|---|---|---|---|---|---|---|---|",
    ]
    for r in [dict(base, name="that variant (16 motif features)", earns_its_place=None)] + \
            ab["variants"]:
        s = r["scan"]
        lines.append("| %s | %d | %d | %d | %d | %s | %.3f | %.3f | %s |" % (
            r["name"], s["top"]["100"]["confirmed"], s["top"]["100"]["confirmed_or_likely"],
            s["top"]["300"]["confirmed"], s["top"]["300"]["confirmed_or_likely"],
            _pct(s["share_called"]), r["auc_at_matched"], r["auc_random"],
            "" if r["earns_its_place"] is None else ("yes" if r["earns_its_place"] else "no")))
    winners = [r["name"] for r in ab["variants"] if r["earns_its_place"]]
    lines += [
        "",
        ("Earning their place: %s." % "; ".join(winners)) if winners else
        "None earns its place, so the models keep the 16 motif features.",
        "",
    ]
    return lines
