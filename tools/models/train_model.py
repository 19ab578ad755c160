#!/usr/bin/python3
"""Trains a pelvex model from a lab's own origins; run by `tandrel train`.

Origins come as FASTA (--positives, each record one origin window) or as BED intervals on a
genome (--positives-bed with --genome: windows of each --lengths value, centred on the
interval midpoint or on the --anchors site inside it).  Background comes as FASTA
(--negatives) or is sampled from --genome: per origin window, --at-matched windows of the
same length and AT share and --random windows, all at least --margin bases from every
origin and every --exclude-bed interval.  Features are computed by `tandrel features` and
read back through pelvex's own parser.  Cross-validation holds out one chromosome at a time
when the origins lie on at least three chromosomes (BED input), otherwise --folds seeded
folds.  Writes the model file (--output) and a report with ROC and precision-recall plots
(--report).

The same windows also train a sequence model (OUTPUT with "_sequence" before ".json"): the
ACS matrix is built from the --anchors sites on --genome (rebuilt in every fold from the
other folds' chromosomes when folds are chromosomes), else taken from the shipped
S. cerevisiae sequence model; motif features come from `tandrel sequence-features`.

Exit status: 0 done, 1 bad options, 2 bad input or a failed step.
"""

import os

os.environ["OPENBLAS_NUM_THREADS"] = "1"
os.environ["OMP_NUM_THREADS"] = "2"

import argparse  # noqa: E402
import sys  # noqa: E402

import numpy as np  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # tools/

from training import (PACKAGE_DIR, dna, model_file, modeling, pipeline,  # noqa: E402
                      report, sequences, sequence_model as sm, settings, validation,
                      windows)
from pelvex_domain import MIN_SEQUENCE_LENGTH as MIN_LENGTH  # noqa: E402  (through training)


class InputError(Exception):
    pass


class Parser(argparse.ArgumentParser):
    def error(self, message):
        self.print_usage(sys.stderr)
        sys.stderr.write("train_model: %s\n" % message)
        sys.exit(1)


def parse_args(argv):
    ap = Parser(prog="train_model", description="Train a pelvex model from origin data.")
    ap.add_argument("--tandrel", required=True, help="the tandrel program")
    ap.add_argument("--species", type=int, required=True, choices=range(4),
                    help="species index the model is for (0..3)")
    src = ap.add_mutually_exclusive_group(required=True)
    src.add_argument("--positives", help="FASTA of origin sequences")
    src.add_argument("--positives-bed", help="BED of origin intervals on --genome")
    ap.add_argument("--genome", help="genome FASTA (plain or gzip)")
    ap.add_argument("--anchors", help="BED of sites (e.g. ACS) on which origin windows centre")
    ap.add_argument("--negatives", help="FASTA of background sequences")
    ap.add_argument("--exclude-bed", action="append", default=[],
                    help="more annotated sites that background must stay away from")
    # Every default is the training tools' (training/settings.py); None marks "not given".
    ap.add_argument("--lengths", default=",".join(map(str, settings.LENGTHS)),
                    help="window lengths for BED origins (comma-separated; default %(default)s)")
    ap.add_argument("--at-matched", type=int, default=None,
                    help="AT-matched windows per origin (default %d)"
                    % settings.AT_MATCHED_PER_ORIGIN)
    ap.add_argument("--random", type=int, default=None,
                    help="random windows per origin (default %d)" % settings.RANDOM_PER_ORIGIN)
    ap.add_argument("--margin", type=int, default=settings.MARGIN,
                    help="bases between background and sites (default %(default)s)")
    ap.add_argument("--C", type=float, default=settings.C,
                    help="inverse L2 regularisation strength (default %(default)s)")
    ap.add_argument("--folds", type=int, default=settings.FOLDS,
                    help="folds when no chromosome grouping (default %(default)s)")
    ap.add_argument("--seed", type=int, default=settings.SEED,
                    help="seed of every random choice (default %(default)s)")
    ap.add_argument("--output", required=True, help="model file to write")
    ap.add_argument("--report", required=True, help="folder for report.md and plots")
    ap.add_argument("--quiet", action="store_true", help="no figures or file list on output")
    args = ap.parse_args(argv)
    if args.positives_bed and not args.genome:
        ap.error("--positives-bed needs --genome")
    if not args.negatives and not args.genome:
        ap.error("give --negatives FASTA or a --genome to sample background from")
    if args.negatives and (args.at_matched is not None or args.random is not None):
        ap.error("--at-matched and --random apply to sampled background, not --negatives")
    if args.at_matched is None:
        args.at_matched = settings.AT_MATCHED_PER_ORIGIN
    if args.random is None:
        args.random = settings.RANDOM_PER_ORIGIN
    try:
        args.lengths = sorted({int(x) for x in args.lengths.split(",") if x.strip()})
    except ValueError:
        ap.error("--lengths must be comma-separated whole numbers")
    if not args.lengths or min(args.lengths) < MIN_LENGTH:
        ap.error("every window length must be at least %d" % MIN_LENGTH)
    if args.folds < 2 or args.C <= 0 or args.margin < 0 or args.at_matched < 0 or args.random < 0:
        ap.error("--folds must be at least 2, --C positive, counts and --margin not negative")
    return args


def checked_fasta(path, what):
    try:
        records = sequences.read_fasta(path)
    except (OSError, ValueError, UnicodeDecodeError) as e:
        raise InputError("%s: %s" % (what, e)) from None
    if not records:
        raise InputError("%s %s holds no records" % (what, path))
    for name, seq in records:
        if len(seq) < MIN_LENGTH:
            raise InputError("%s %s: record '%s' has %d bases, fewer than %d"
                             % (what, path, name, len(seq), MIN_LENGTH))
        bad = seq.strip("ACGT")
        if bad:
            raise InputError("%s %s: record '%s' holds '%s', not only A, C, G, T"
                             % (what, path, name, bad[0]))
    return records


def locate(genome, seq):
    """Intervals where `seq` occurs exactly in the genome (either strand)."""
    out = []
    for chrom, g in genome.items():
        for q in (seq, dna.reverse_complement(seq)):
            i = g.find(q)
            while i >= 0:
                out.append(sequences.Interval(chrom, i, i + len(q), "", "."))
                i = g.find(q, i + 1)
    return out


def sequence_output(path):
    """m.json -> m_sequence.json (the sequence model beside the feature-file model)."""
    root, ext = os.path.splitext(path)
    return root + "_sequence" + (ext or ".json")


SHIPPED_SEQUENCE_MODEL = os.path.join(PACKAGE_DIR, "models", "s_cerevisiae_sequence.json")
SEQUENCE_C = settings.SEQUENCE_C


def train_sequence(args, tandrel, ws, genome, anchors, species, provenance, scheme, rng):
    """The sequence-model document trained on the window set `ws` (its folds for the
    out-of-fold figures), and its figures."""
    by_fold = anchors and genome is not None and args.positives_bed and scheme.startswith("leave")
    if anchors and genome is not None:
        def matrix(chroms):
            rows, n = sm.build_pwm(genome, anchors, chroms)
            src = "--anchors sites (%s) on %s" % (os.path.basename(args.anchors),
                                                 ", ".join(sorted(chroms)))
            return sm.rounded({"features": sm.definition(rows, n, src)})["features"]
    else:
        import json
        with open(SHIPPED_SEQUENCE_MODEL) as f:
            shipped = json.load(f)["features"]

        def matrix(chroms):
            feat = dict(shipped)
            feat["acs_pwm"] = dict(shipped["acs_pwm"], source="the S. cerevisiae ACS matrix of "
                                   "package/models/s_cerevisiae_sequence.json (" +
                                   shipped["acs_pwm"]["source"] + ")")
            return feat
    records = list(zip(ws.names, ws.seqs))
    all_chroms = sorted(set(genome)) if genome is not None else []
    oof = np.full(len(ws), np.nan)
    fixed = None if by_fold else sm.feature_matrix(tandrel, matrix(all_chroms), records)
    for g in sorted(set(ws.groups.tolist())):
        test = ws.groups == g
        X = fixed if fixed is not None else sm.feature_matrix(
            tandrel, matrix([c for c in all_chroms if c != g]), records)
        m = sm.SequenceLR(SEQUENCE_C).fit(X[~test], ws.y[~test])
        oof[test] = m.decision_function(X[test])
    a, b = modeling.platt(oof, ws.y)
    prob = modeling.sigmoid(a * oof + b)
    background = np.sort(prob[ws.y == 0])
    k = int(np.floor(len(background) * (1.0 - settings.BACKGROUND_CALL_SHARE)))
    thr = float(min(max(background[min(k, len(background) - 1)], 1e-6), 1 - 1e-6))
    figures = []
    for kind in sorted(set(ws.kinds[ws.y == 0].tolist())):
        m = (ws.kinds == "origin") | (ws.kinds == kind)
        figures.append(validation.evaluate("sequence model, %s, %s background" % (scheme, kind),
                                           ws.y[m], prob[m], ws.groups[m], thr, rng, ""))
    feat = matrix(all_chroms)
    X = sm.feature_matrix(tandrel, feat, records)
    final = sm.SequenceLR(SEQUENCE_C).fit(X, ws.y)
    lengths = [int(x) for x in ws.lengths[ws.y == 1]]
    window = max(set(lengths), key=lambda L: (lengths.count(L), L))
    prov = dict(provenance, summary=(
        "logistic regression on 16 motif features (ACS matrix and core matches, poly(dA:dT) "
        "tracts, flank composition), standardised, Platt-calibrated; trained with tandrel "
        "train"))
    notes = ["%s%s; threshold: calls %g %% of the out-of-fold background" % (
        scheme, "; the ACS matrix rebuilt in every fold" if by_fold else
        "; the ACS matrix is the same in every fold", 100 * settings.BACKGROUND_CALL_SHARE)]
    doc = sm.document(args.species, species, feat, final, a, b, thr, prov, figures, notes,
                      window=(window, max(1, window // 6)))
    return doc, X, figures


def main(argv):
    args = parse_args(argv)
    tandrel = os.path.abspath(args.tandrel)
    rng = np.random.default_rng(args.seed)
    sources = []
    genome = None
    if args.genome:
        try:
            genome = sequences.read_genome(args.genome)
        except (OSError, ValueError, UnicodeDecodeError) as e:
            raise InputError("genome: %s" % e) from None
        sources.append(args.genome)
    excluded = []
    for path in args.exclude_bed:
        try:
            excluded += sequences.read_bed(path)
        except (OSError, ValueError) as e:
            raise InputError("exclude BED: %s" % e) from None
        sources.append(path)

    # Origins: names, sequences, groups (chromosome or none), where they lie.
    pos_names, pos_seqs, pos_chroms, pos_sites = [], [], [], []
    if args.positives:
        records = checked_fasta(args.positives, "positives")
        sources.append(args.positives)
        for name, seq in records:
            pos_names.append(name)
            pos_seqs.append(seq)
            pos_chroms.append(None)
            if genome is not None:
                pos_sites += locate(genome, seq)
    else:
        try:
            intervals = sequences.read_bed(args.positives_bed)
            anchors = sequences.read_bed(args.anchors) if args.anchors else []
        except (OSError, ValueError) as e:
            raise InputError("positives BED: %s" % e) from None
        sources.append(args.positives_bed)
        if args.anchors:
            sources.append(args.anchors)
        if not intervals:
            raise InputError("positives BED %s holds no intervals" % args.positives_bed)
        for iv in intervals:
            if iv.chrom not in genome:
                raise InputError("positives BED: '%s' is not a chromosome of the genome" % iv.chrom)
            if iv.end > len(genome[iv.chrom]):
                raise InputError("positives BED: %s:%d-%d lies beyond the chromosome's end"
                                 % (iv.chrom, iv.start, iv.end))
        origins = [sequences.Origin(iv.name, iv.chrom, iv.start, iv.end, "C", iv.name)
                   for iv in intervals]
        pos_sites = list(intervals)
        for L in args.lengths:
            ws = windows.origin_windows(origins, anchors, genome, L,
                                        "acs" if anchors else "midpoint", 0)
            for w in ws:
                seq = windows.window_sequence(genome, w)
                if seq.strip("ACGT"):
                    raise InputError("origin window %s holds letters other than A, C, G, T"
                                     % windows.window_name(w))
                pos_names.append(windows.window_name(w))
                pos_seqs.append(seq)
                pos_chroms.append(w.chrom)

    # Background.
    neg_names, neg_seqs, neg_chroms, neg_kinds = [], [], [], []
    if args.negatives:
        records = checked_fasta(args.negatives, "negatives")
        sources.append(args.negatives)
        for name, seq in records:
            neg_names.append(name)
            neg_seqs.append(seq)
            neg_chroms.append(None)
            neg_kinds.append("given")
    else:
        sites = pos_sites + excluded
        by_length = {}
        for i, s in enumerate(pos_seqs):
            # FASTA origins of many lengths: background lengths on a 25-base grid
            L = len(s) if args.positives_bed else max(MIN_LENGTH, int(round(len(s) / 25.0)) * 25)
            by_length.setdefault(L, []).append(i)
        for L in sorted(by_length):
            bg = windows.Background(genome, sites, args.margin, L)
            if bg.candidate_count() == 0:
                raise InputError("the genome holds no %d-base window %d bases from every site"
                                 % (L, args.margin))
            idx = by_length[L]
            try:
                if args.at_matched:
                    ws, _ = bg.sample_at_matched([sequences.at_fraction(pos_seqs[i]) for i in idx],
                                                 args.at_matched, rng)
                else:
                    ws = []
                chroms = [pos_chroms[i] or "" for i in idx]
                ws += bg.sample_random(chroms, args.random, rng) if args.random else []
            except RuntimeError as e:
                raise InputError(str(e)) from None
            for w in ws:
                neg_names.append(windows.window_name(w))
                neg_seqs.append(windows.window_sequence(genome, w))
                neg_chroms.append(w.chrom)
                neg_kinds.append(w.source)
    if not neg_seqs:
        raise InputError("no background windows: raise --at-matched or --random")

    names = pos_names + neg_names
    seqs = pos_seqs + neg_seqs
    labels = [1] * len(pos_seqs) + [0] * len(neg_seqs)
    kinds = ["origin"] * len(pos_seqs) + neg_kinds
    chroms = pos_chroms + neg_chroms
    pos_chrom_count = len({c for c in pos_chroms if c})
    if args.positives_bed and pos_chrom_count >= 3:
        groups, scheme = chroms, "leave-one-chromosome-out (%d chromosomes)" % len(set(chroms))
    else:
        n_folds = min(args.folds, len(pos_seqs), len(neg_seqs))
        if n_folds < 2:
            raise InputError("cross-validation needs at least 2 origins and 2 background windows")
        # folds drawn separately for each class, so that every fold holds both
        groups = np.concatenate([pipeline.fold_groups(len(pos_seqs), n_folds, args.seed),
                                 pipeline.fold_groups(len(neg_seqs), n_folds, args.seed + 1)])
        scheme = "%d-fold cross-validation (seeded)" % n_folds
    try:
        ws = pipeline.WindowSet(names, seqs, labels, groups, kinds, tandrel)
    except RuntimeError as e:
        raise InputError(str(e)) from None

    make = lambda: modeling.LogisticModel(C=args.C, transform=settings.TRANSFORM)  # noqa: E731
    oof, _ = pipeline.cross_validate(ws, make)
    a, b, thr, prob = pipeline.calibrate(oof, ws.y)
    figures, curves = [], {}
    for kind in sorted(set(neg_kinds)):
        m = (ws.kinds == "origin") | (ws.kinds == kind)
        label = "%s, %s background" % (scheme, kind)
        figures.append(validation.evaluate(label, ws.y[m], prob[m], ws.groups[m], thr, rng, ""))
        curves[kind + " background"] = (ws.y[m], prob[m])

    X, y = ws.training_rows(np.arange(len(ws)))
    final = make().fit(X, y)
    species = pipeline.SPECIES[args.species]
    provenance = {
        "summary": "logistic regression on log(1 + value) of the 550 feature values, "
                   "standardised; Platt-calibrated; trained with tandrel train",
        "trained_on_species": species,
        "training_data_summary": "%d origin and %d background sequences (%s)" % (
            len(pos_seqs), len(neg_seqs),
            ", ".join("%s %d" % kv for kv in pipeline.kind_counts(ws.kinds[ws.y == 0]).items())),
        "training_data": [{"file": os.path.basename(p), "sha256": sequences.sha256_of(p)}
                          for p in sources],
        "training_windows": {"origins": len(pos_seqs), "background": len(neg_seqs),
                             "lengths": sorted(set(int(x) for x in ws.lengths))},
        "tool": "tools/models/train_model.py",
        "date": pipeline.build_date(),
        "code_version": pipeline.code_version(tandrel),
        "seed": args.seed,
    }
    notes = ["%s; threshold %.3f from Youden's J on the out-of-fold probabilities; "
             "sensitivity, specificity, accuracy and MCC weigh origins and background equally"
             % (scheme, thr)]
    doc = pipeline.model_document(args.species, final, a, b, thr, provenance, figures, notes)
    out_dir = os.path.dirname(os.path.abspath(args.output))
    if not os.path.isdir(out_dir):
        raise InputError("cannot write %s: no such folder" % args.output)
    text = model_file.model_text(doc)
    check = os.path.join(out_dir, ".%s.check.tmp.%d" % (os.path.basename(args.output), os.getpid()))
    try:
        model_file.write_text_atomically(check, text)
        pipeline.check_export(doc, check, ws.X,
                              modeling.sigmoid(a * final.decision_function(ws.X) + b))
    finally:
        if os.path.exists(check):
            os.remove(check)
    info = ["- species: %s (index %d)" % (species, args.species),
            "- origins: %d sequences; background: %d (%s)" % (
                len(pos_seqs), len(neg_seqs),
                ", ".join("%s %d" % kv
                          for kv in pipeline.kind_counts(ws.kinds[ws.y == 0]).items())),
            "- validation: %s, out-of-fold probabilities pooled" % scheme,
            "- model: %s, C = %g; threshold %.3f" % (provenance["summary"], args.C, thr),
            "- built: %s, %s" % (provenance["date"], provenance["code_version"])]
    anchors = []
    if args.anchors:
        anchors = sequences.read_bed(args.anchors)
    seq_doc, seq_X, seq_figures = train_sequence(args, tandrel, ws, genome, anchors, species,
                                                 provenance, scheme, rng)
    seq_text = model_file.model_text(seq_doc)
    check_sequence_export(tandrel, seq_text, seq_doc, seq_X, out_dir, ws)
    info.append("- sequence model: %s, threshold %.3f (%s)" % (
        seq_doc["provenance"]["summary"], seq_doc["threshold"],
        ", ".join("AUC %.3f" % f["auc"] for f in seq_figures)))
    report.write_training_report(args.report, figures + seq_figures, curves, info)
    model_file.write_text_atomically(sequence_output(args.output), seq_text)
    model_file.write_text_atomically(args.output, text)
    if args.quiet:
        return 0
    for f in figures + seq_figures:
        print("%s: AUC %.3f, accuracy %.3f, sensitivity %.3f, specificity %.3f, MCC %.3f"
              % (f["name"], f["auc"], f["accuracy"], f["sensitivity"], f["specificity"],
                 f["mcc"]))
    print("wrote %s, %s and %s" % (args.output, sequence_output(args.output),
                                   os.path.join(args.report, "report.md")))
    return 0


def check_sequence_export(tandrel, text, doc, X, out_dir, ws):
    """The program's probabilities under the written text must equal the training code's."""
    check = os.path.join(out_dir, ".sequence.check.tmp.%d.json" % os.getpid())
    fasta = check + ".fa"
    try:
        model_file.write_text_atomically(check, text)
        sequences.write_fasta(fasta, [("w%d" % i, s) for i, s in enumerate(ws.seqs)])
        _, Y = sm.run_dump(tandrel, None, fasta, model_path=check)
    finally:
        for p in (check, fasta):
            if os.path.exists(p):
                os.remove(p)
    worst = float(np.max(np.abs(Y[:, -1] - sm.probabilities_from_document(doc, X))))
    if worst > 1e-9:
        raise RuntimeError("the sequence model differs from the fitted one by %.3g" % worst)


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except InputError as e:
        sys.stderr.write("train_model: %s\n" % e)
        sys.exit(2)
    except (OSError, RuntimeError, ValueError) as e:
        sys.stderr.write("train_model: %s\n" % e)
        sys.exit(2)
