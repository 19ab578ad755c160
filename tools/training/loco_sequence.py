"""Nested leave-one-chromosome-out training of the S. cerevisiae sequence model.

For each held-out chromosome c, everything that learns from data is decided on the other
chromosomes only: the ACS matrix (from the SGD ACS sites of the training chromosomes), the
regularisation C, the Platt calibration and the threshold (all from an inner
leave-one-chromosome-out over the training chromosomes, the matrix rebuilt in every inner
fold as well).  The model then scores chromosome c, which taught it nothing.  The model for
users is made by the same procedure on all chromosomes.

Windows: one 300-bp evaluation window per OriDB v2-Confirmed origin, centred on the middle
of its interval (no annotation of the ACS is used to place it), plus shifted copies for
training; per origin AT-matched and random background windows at least 2 kb from every
OriDB site and SGD ARS.  Features come from `tandrel sequence-features`.
"""

import collections
import os
import tempfile
from concurrent.futures import ProcessPoolExecutor

import numpy as np
from sklearn.metrics import roc_auc_score

from . import model_file, modeling, sequence_model as sm, sequences, settings, windows

WINDOW, STEP = 300, 50
SHIFTS = (-100, -50, 0, 50, 100)   # training copies of each origin window (bases)
NEG_AT, NEG_RANDOM = settings.AT_MATCHED_PER_ORIGIN, settings.RANDOM_PER_ORIGIN
AT_TOLERANCE, MARGIN = settings.AT_TOLERANCE, settings.MARGIN
C_GRID = (0.01, 0.1, 1.0, 10.0)
# The threshold calls this share of the inner out-of-fold random background: fixed in
# advance so that a genome scan calls a believable few per cent of the genome.
BACKGROUND_CALL_SHARE = settings.BACKGROUND_CALL_SHARE
SEED = 20261220
SPECIES_INDEX, SPECIES = 2, "Saccharomyces cerevisiae"

Row = collections.namedtuple("Row", "chrom start end label kind origin role")
"""One window: role "train" (a shifted origin copy or background), "eval" (the centred
origin window, also used for training), or an independent set ("fragment", "arsseq")."""

ROMAN = ("I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X", "XI", "XII", "XIII",
         "XIV", "XV", "XVI")


def default_data_dir(root, species_folder):
    """shared/data/<species_folder> beside the source tree or beside one of its parents (a
    checkout may sit one level deeper than the shared folder)."""
    here = os.path.abspath(root)
    for _ in range(3):
        here = os.path.dirname(here)
        candidate = os.path.join(here, "shared", "data", species_folder)
        if os.path.isdir(candidate):
            return candidate
    return os.path.join(os.path.dirname(os.path.abspath(root)), "shared", "data", species_folder)


class Data:
    """The S. cerevisiae inputs and every window the validation uses."""

    def __init__(self, data_dir):
        self.files = {k: os.path.join(data_dir, v) for k, v in (
            ("genome", "R64_genome.fa.gz"), ("oridb", "oridb_origins.tsv"),
            ("ars", "sgd_ars.bed"), ("acs", "sgd_acs.bed"),
            ("fragments", "oridb_v2_no_ori_fragments.tsv"),
            ("arsseq", "liachko2013_arsseq.tsv"))}
        self.genome = dict(sequences.read_fasta(self.files["genome"]))
        self.chroms = list(self.genome)
        self.oridb = sequences.read_oridb(self.files["oridb"])
        self.ars = sequences.read_bed(self.files["ars"])
        self.acs = sequences.read_bed(self.files["acs"])
        self.confirmed = [o for o in self.oridb if o.v2_status == "C"]
        self.likely = [o for o in self.oridb if o.v2_status == "L"]
        self.sites = list(self.oridb) + list(self.ars)
        self.rows = self._windows()

    def _windows(self):
        g = self.genome
        rng = np.random.default_rng(SEED)
        bg = windows.Background(g, self.sites, MARGIN, WINDOW)
        self.background_bases = bg.allowed_bases
        rows, evals = [], []
        for o in self.confirmed:
            mid = (o.start + o.end) // 2
            n = len(g[o.chrom])
            for shift in SHIFTS:
                s = max(0, min(mid + shift - WINDOW // 2, n - WINDOW))
                r = Row(o.chrom, s, s + WINDOW, 1, "origin", o.accession,
                        "eval" if shift == 0 else "train")
                rows.append(r)
                if shift == 0:
                    evals.append(r)
        ats = [sequences.at_fraction(g[r.chrom][r.start:r.end]) for r in evals]
        at_neg, self.at_worst = bg.sample_at_matched(ats, NEG_AT, rng, AT_TOLERANCE)
        rand_neg = bg.sample_random([r.chrom for r in evals], NEG_RANDOM, rng)
        for i, w in enumerate(at_neg):
            rows.append(Row(w.chrom, w.start, w.end, 0, "at-matched",
                            evals[i // NEG_AT].origin, "eval"))
        for i, w in enumerate(rand_neg):
            rows.append(Row(w.chrom, w.start, w.end, 0, "random",
                            evals[i // NEG_RANDOM].origin, "eval"))
        rows += self._fragment_windows()
        rows += self._arsseq_windows()
        return rows

    def _fragment_windows(self):
        """Non-overlapping windows at least 500 bp inside each end of the cloned fragments
        that did not replicate (sacCer1 coordinates, off by at most about 400 bp here)."""
        out, self.fragment_notes = [], collections.Counter()
        confirmed = collections.defaultdict(list)
        for o in self.confirmed:
            confirmed[o.chrom].append(o)
        with open(self.files["fragments"]) as f:
            header = f.readline().rstrip("\n").split("\t")
            for line in f:
                rec = dict(zip(header, line.rstrip("\n").split("\t")))
                if rec["id"] == "161":  # a corrupt copy of row 177
                    self.fragment_notes["skipped: corrupt row"] += 1
                    continue
                chrom = "chr" + ROMAN[int(rec["chr"]) - 1]
                start, end = int(rec["start"]) - 1, int(rec["end"])
                if any(o.start < end and start < o.end for o in confirmed[chrom]):
                    self.fragment_notes["skipped: overlaps a Confirmed origin"] += 1
                    continue
                lo, hi = start + 500, min(end - 500, len(self.genome[chrom]))
                k = 0
                for s in range(lo, hi - WINDOW + 1, WINDOW):
                    out.append(Row(chrom, s, s + WINDOW, 0, "fragment", "frag" + rec["id"],
                                   "fragment"))
                    k += 1
                self.fragment_notes["fragments with windows" if k else
                                    "skipped: shorter than 1.3 kb"] += 1
        return out

    def _arsseq_windows(self):
        """One window per ARS-seq contig, centred on its core (the contig's middle when the
        core is blank)."""
        out = []
        with open(self.files["arsseq"]) as f:
            header = f.readline().rstrip("\n").split("\t")
            for i, line in enumerate(f):
                rec = dict(zip(header, line.rstrip("\n").split("\t")))
                chrom = rec["chromosome"]
                if rec["core_start"] and rec["core_end"]:
                    mid = (int(float(rec["core_start"])) + int(float(rec["core_end"]))) // 2
                else:
                    mid = (int(rec["start"]) + int(rec["end"])) // 2
                n = len(self.genome[chrom])
                s = max(0, min(mid - WINDOW // 2, n - WINDOW))
                tier = rec["best_tier"] or "none"
                out.append(Row(chrom, s, s + WINDOW, 1, "arsseq:" + tier, "arsseq%d" % i,
                               "arsseq"))
        return out

    def write_fasta(self, path):
        with open(path, "w") as f:
            for i, r in enumerate(self.rows):
                f.write(">w%d\n%s\n" % (i, self.genome[r.chrom][r.start:r.end]))


def pwm_source(chroms, all_chroms):
    held = [c for c in all_chroms if c not in chroms]
    return ("SGD ACS features (sgd_acs.bed) of %s" %
            ("all 16 chromosomes" if not held else "every chromosome except " + ", ".join(held)))


def features_for(tandrel, data, fasta, chroms, cache):
    """The feature rows of every window under the matrix built on `chroms` (memoised)."""
    key = tuple(sorted(chroms))
    if key not in cache:
        rows, n = sm.build_pwm(data.genome, data.acs, chroms)
        feat = sm.definition(rows, n, pwm_source(chroms, data.chroms))
        feat = sm.rounded({"features": feat})["features"]  # as the file will hold it
        _, X = sm.run_dump(tandrel, feat, fasta)
        cache[key] = (feat, X)
    return cache[key]


class Fold:
    """Row masks of one (outer or inner) split."""

    def __init__(self, data, train_chroms):
        chrom = np.array([r.chrom for r in data.rows])
        role = np.array([r.role for r in data.rows])
        self.train = np.isin(chrom, list(train_chroms)) & np.isin(role, ["train", "eval"])


def inner_choices(tandrel, data, fasta, chroms, cache):
    """C, calibration (a, b) and threshold from leave-one-chromosome-out over `chroms`."""
    y = np.array([r.label for r in data.rows])
    chrom = np.array([r.chrom for r in data.rows])
    role = np.array([r.role for r in data.rows])
    kind = np.array([r.kind for r in data.rows])
    evalm = role == "eval"
    oof = {C: np.full(len(y), np.nan) for C in C_GRID}
    for held in chroms:
        rest = [c for c in chroms if c != held]
        _, X = features_for(tandrel, data, fasta, rest, cache)
        fold = Fold(data, rest)
        test = evalm & (chrom == held)
        for C in C_GRID:
            m = sm.SequenceLR(C).fit(X[fold.train], y[fold.train])
            oof[C][test] = m.decision_function(X[test])
    inside = evalm & np.isin(chrom, list(chroms))

    def quality(C):
        at = inside & (kind != "random")
        rnd = inside & (kind != "at-matched")
        return (roc_auc_score(y[at], oof[C][at]) + roc_auc_score(y[rnd], oof[C][rnd])) / 2.0

    scores = {C: quality(C) for C in C_GRID}
    best_c = max(C_GRID, key=lambda C: (scores[C], -C))
    a, b = modeling.platt(oof[best_c][inside], y[inside])
    p = modeling.sigmoid(a * oof[best_c][inside] + b)
    rand_p = np.sort(p[kind[inside] == "random"])
    # The smallest probability that calls at most BACKGROUND_CALL_SHARE of the background.
    k = int(np.floor(len(rand_p) * (1.0 - BACKGROUND_CALL_SHARE)))
    threshold = float(min(max(rand_p[min(k, len(rand_p) - 1)], 1e-6), 1 - 1e-6))
    return best_c, a, b, threshold, {str(C): scores[C] for C in C_GRID}


def fit_model(tandrel, data, fasta, chroms, cache, provenance_extra):
    """The model trained on `chroms` with inner-chosen C, calibration and threshold: its
    document and the choices."""
    C, a, b, thr, inner = inner_choices(tandrel, data, fasta, chroms, cache)
    feat, X = features_for(tandrel, data, fasta, chroms, cache)
    y = np.array([r.label for r in data.rows])
    fold = Fold(data, chroms)
    model = sm.SequenceLR(C).fit(X[fold.train], y[fold.train])
    prov = provenance(data, chroms, C, thr, model, fold, y)
    prov.update(provenance_extra)
    doc = sm.document(SPECIES_INDEX, SPECIES, feat, model, a, b, thr, prov, [],
                      window=(WINDOW, STEP))
    return doc, X, {"C": C, "a": a, "b": b, "threshold": thr, "inner_auc_by_C": inner}


def provenance(data, chroms, C, thr, model, fold, y):
    held = [c for c in data.chroms if c not in chroms]
    n_or = sum(1 for o in data.confirmed if o.chrom in chroms)
    return {
        "summary": ("logistic regression on 16 motif features (ACS matrix and core matches, "
                    "poly(dA:dT) tracts, B-side and 5' flank composition), standardised, "
                    "Platt-calibrated; %d-bp windows" % WINDOW),
        "trained_on_species": SPECIES,
        "training_data_summary": (
            "%d OriDB v2-Confirmed origins%s as %d-bp windows at the interval middle and "
            "shifted by %s bp; %d AT-matched and %d random background windows per origin, "
            ">= %d bp from all %d OriDB sites and %d SGD ARS; ACS matrix from %d SGD ACS sites"
            % (n_or, (" (" + ", ".join(held) + " held out)") if held else "", WINDOW,
               "/".join("%+d" % s for s in SHIFTS if s), NEG_AT, NEG_RANDOM, MARGIN,
               len(data.oridb), len(data.ars),
               sum(1 for s in data.acs if s.chrom in set(chroms)))),
        "training_data": [{"file": os.path.basename(p), "sha256": sequences.sha256_of(p)}
                          for k, p in sorted(data.files.items())
                          if k in ("genome", "oridb", "ars", "acs")],
        "training_windows": {"origins": int((y[fold.train] == 1).sum()),
                             "background": int((y[fold.train] == 0).sum()),
                             "length": WINDOW},
        "held_out": held,
        "choices": {"C": C, "C_grid": list(C_GRID), "threshold_rule":
                    "calls %.0f %% of inner out-of-fold random background"
                    % (100 * BACKGROUND_CALL_SHARE)},
        "seed": SEED,
    }


def _outer_fold(args):
    tandrel, data_dir, held, extra = args
    data = _DATA[data_dir]
    with tempfile.TemporaryDirectory(prefix="pelvex-loco-") as tmp:
        fasta = os.path.join(tmp, "windows.fa")
        data.write_fasta(fasta)
        cache = {}
        chroms = [c for c in data.chroms if c != held]
        doc, X, choice = fit_model(tandrel, data, fasta, chroms, cache, extra)
        p = sm.probabilities_from_document(doc, X)
        chrom = np.array([r.chrom for r in data.rows])
        mine = np.flatnonzero(chrom == held)
        scan = scan_chromosome(tandrel, data, held, doc, tmp)
    return held, doc, choice, mine, p[mine], scan


_DATA = {}


def scan_chromosome(tandrel, data, chrom, doc, tmp):
    """Window starts and probabilities of `chrom` scanned by the model `doc` (the program
    evaluates the written file: exactly what a user's scan computes)."""
    model_path = os.path.join(tmp, "model_%s.json" % chrom)
    model_file.write_model(model_path, doc)
    fa = os.path.join(tmp, "%s.fa" % chrom)
    sequences.write_fasta(fa, [(chrom, data.genome[chrom])])
    names, X = sm.run_dump(tandrel, None, fa, WINDOW, STEP, model_path=model_path)
    starts = np.array([windows.parse_region(n)[1] for n in names])
    return starts, X[:, -1]


def run_loco(tandrel, data_dir, data, workers, extra):
    """Every outer fold (in parallel processes): {chrom: (doc, choice, rows, probs, scan)}."""
    _DATA[data_dir] = data
    jobs = [(tandrel, data_dir, c, extra) for c in data.chroms]
    out = {}
    with ProcessPoolExecutor(max_workers=workers) as pool:
        for held, doc, choice, rows, probs, scan in pool.map(_outer_fold, jobs):
            out[held] = (doc, choice, rows, probs, scan)
    return out


def fit_final(tandrel, data, extra):
    with tempfile.TemporaryDirectory(prefix="pelvex-final-") as tmp:
        fasta = os.path.join(tmp, "windows.fa")
        data.write_fasta(fasta)
        return fit_model(tandrel, data, fasta, data.chroms, {}, extra)
