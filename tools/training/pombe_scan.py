"""Genome-scale figures: each chromosome scanned in fixed windows by a model that never saw
it, and what its calls mean there (precision of called windows and regions, the share of
the genome called, how many known origins the calls reach).

A window stands for its central `step` bases, so the share of windows called is the share
of the genome whose windows pass the threshold.  Called windows that touch or overlap form
one region (their full extent, as `tandrel scan` merges them), ranked by its peak
probability; the share of the genome inside regions is what `tandrel scan` reports as the
share called.  A window or region is on a known origin when it
overlaps a Likely or Confirmed record; Dubious records count as neither origin nor
background.
"""

import concurrent.futures
import os
import shutil
import subprocess
import tempfile

import numpy as np

from . import model_file, modeling, pipeline, pombe, sequences, validation, windows
from .windows import called_regions

# Share of the genome that a believable scan calls: the 583 Likely and Confirmed records
# with about 1 kb of AT island each make up about 5 % of the 12.6-Mb genome.
TARGET_SHARE = 0.05


class ScanWindows:
    """The windows of one chromosome: starts, ends (0-based half-open) and probabilities."""

    def __init__(self, chrom, starts, ends, prob):
        self.chrom = chrom
        self.starts = np.asarray(starts, dtype=np.int64)
        self.ends = np.asarray(ends, dtype=np.int64)
        self.prob = np.asarray(prob, dtype=float)


def scan_windows(genome_segments, window, step):
    """(chrom, start, end) of every scan window over the gap-free segments, in order."""
    out = []
    for chrom, offset, seq in genome_segments:
        for s in windows.grid_starts(len(seq), window, step):
            out.append((chrom, offset + s, offset + s + window))
    return out


def _overlaps(starts, ends, intervals):
    """For each [start, end), whether it overlaps any of the sorted (start, end) intervals."""
    if not intervals:
        return np.zeros(len(starts), dtype=bool)
    iv = sorted(intervals)
    s = np.array([a for a, _ in iv])
    # The longest interval bounds how far back an overlapping one can start.
    longest = max(b - a for a, b in iv)
    e = np.array([b for _, b in iv])
    out = np.zeros(len(starts), dtype=bool)
    lo_idx = np.searchsorted(s, np.asarray(starts) - longest, "left")
    hi_idx = np.searchsorted(s, np.asarray(ends), "left")
    for k, (lo, hi) in enumerate(zip(lo_idx, hi_idx)):
        if hi > lo and np.any(e[lo:hi] > starts[k]):
            out[k] = True
    return out


def regions(sw, threshold):
    """Called regions of one chromosome: (start, end, peak probability)."""
    scored = zip(sw.starts.tolist(), sw.ends.tolist(), sw.prob.tolist())
    return [r[:3] for r in called_regions(list(scored), threshold)]


def scan_figures(scans, records, threshold, step, genome_length):
    """Figures of a set of chromosome scans at `threshold`."""
    known = {}
    anything = {}
    for r in records:
        anything.setdefault(r.chrom, []).append((r.start, r.end))
        if r.status in ("Likely", "Confirmed"):
            known.setdefault(r.chrom, []).append((r.start, r.end))
    n_windows = called_windows = called_on = on_any = windows_on = 0
    all_regions = []
    reached = region_bases = 0
    for sw in scans:
        on = _overlaps(sw.starts, sw.ends, known.get(sw.chrom, []))
        call = sw.prob >= threshold
        n_windows += len(sw.prob)
        windows_on += int(on.sum())
        called_windows += int(call.sum())
        called_on += int((call & on).sum())
        on_any += int((call & _overlaps(sw.starts, sw.ends, anything.get(sw.chrom, []))).sum())
        regs = regions(sw, threshold)
        rs = np.array([r[0] for r in regs], dtype=np.int64)
        re_ = np.array([r[1] for r in regs], dtype=np.int64)
        reg_on = _overlaps(rs, re_, known.get(sw.chrom, []))
        all_regions += [(p, bool(o)) for (_, _, p), o in zip(regs, reg_on)]
        region_bases += sum(e - s for s, e, _ in regs)
        iv = [(int(a), int(b)) for a, b in zip(rs, re_)]
        ks = [k for k in known.get(sw.chrom, [])]
        if ks:
            hit = _overlaps(np.array([a for a, _ in ks]), np.array([b for _, b in ks]), iv)
            reached += int(hit.sum())
    all_regions.sort(key=lambda t: -t[0])
    n_known = sum(len(v) for v in known.values())
    out = {"threshold": float(threshold), "windows": n_windows,
           "share_called": called_windows / n_windows if n_windows else 0.0,
           "region_bases": region_bases,
           "share_in_regions": region_bases / genome_length,
           "bases_called": called_windows * step,
           "called_windows": called_windows,
           "window_precision": called_on / called_windows if called_windows else 0.0,
           "window_precision_any_record": on_any / called_windows if called_windows else 0.0,
           "window_precision_by_chance": windows_on / n_windows if n_windows else 0.0,
           "regions": len(all_regions),
           "region_precision": (sum(o for _, o in all_regions) / len(all_regions)
                                if all_regions else 0.0),
           "known_origins": n_known,
           "known_origins_reached": reached}
    for top in (100, 300):
        if len(all_regions) >= top:
            out["top%d_on_origins" % top] = int(sum(o for _, o in all_regions[:top]))
    return out


def share_threshold(probabilities, share):
    """The smallest probability threshold at which at most `share` of the windows are called."""
    p = np.sort(np.asarray(probabilities, dtype=float))[::-1]
    k = int(np.floor(share * len(p)))
    if k <= 0:
        return float(np.nextafter(p[0], 2.0))
    if k >= len(p):
        return float(p[-1])
    # Calls are p >= t: the k-th largest value, nudged up when ties would call more.
    t = p[k - 1]
    if p[k] == t:
        t = float(np.nextafter(t, 2.0))
    return float(t)


def nested_calibration(ws, rows, groups, make):
    """Platt calibration and Youden threshold from an inner blocked cross-validation over
    `rows` only, so that nothing outside `rows` shapes them."""
    inner = np.full(len(ws), np.nan)
    for g in sorted(set(groups[rows].tolist())):
        test = np.flatnonzero(rows & (groups == g))
        train = np.flatnonzero(rows & (groups != g))
        X, y = ws.training_rows(train)
        inner[test] = make().fit(X, y).decision_function(ws.X[test])
    a, b = modeling.platt(inner[rows], ws.y[rows])
    thr = validation.youden_threshold(ws.y[rows], modeling.sigmoid(a * inner[rows] + b))
    return a, b, thr


def _read_predictions(path, chrom_of_segment):
    """(chrom, start, end, probability) of every line of `tandrel predict` output."""
    out = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            name, _, p = line.rstrip("\n").rsplit(",", 2)
            seg, a, b = windows.parse_region(name)
            chrom, offset = chrom_of_segment[seg]
            out.append((chrom, offset + a, offset + b, float(p)))
    return out


def write_segments(fasta, segments):
    """Writes the gap-free (chrom, offset, letters) `segments` as FASTA records named
    chrom_offset; returns where each name lies, {name: (chrom, offset)}."""
    where = {}
    recs = []
    for chrom, offset, seq in segments:
        name = "%s_%d" % (chrom, offset)
        where[name] = (chrom, offset)
        recs.append((name, seq))
    sequences.write_fasta(fasta, recs)
    return where


def predict_scan(tandrel, package_src, model_doc, segments, window, step, workdir):
    """Scans `segments` with `tandrel predict --window` through a copy of the package whose
    S. pombe model file is `model_doc`: the exact path a user's scan takes."""
    pkg = os.path.join(workdir, "package")
    if os.path.exists(pkg):
        shutil.rmtree(pkg)
    # Without any sequence model, so that nothing but the fold's feature-file model answers.
    shutil.copytree(package_src, pkg,
                    ignore=shutil.ignore_patterns("__pycache__", "*_sequence.json"))
    model_file.write_model(os.path.join(pkg, "models", "s_pombe.json"), model_doc)
    fasta = os.path.join(workdir, "segments.fa")
    names = write_segments(fasta, segments)
    out = os.path.join(workdir, "predictions.csv")
    proc = subprocess.run([tandrel, "predict", "-s", "0", "--model", "features", "--package", pkg,
                           "--window", str(window), "--step", str(step), "-o", out, fasta],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if proc.returncode != 0:
        raise RuntimeError("tandrel predict failed (exit %d): %s"
                           % (proc.returncode, proc.stderr.decode(errors="replace").strip()))
    return _read_predictions(out, names)


# Windows of the training chromosomes that set the share threshold: one start in ten of
# the scan grid is enough for a quantile and keeps the scan of a fold short.
THRESHOLD_GRID = 10


def loco_feature_scan(genome, records, ws, loco, blocks, make, package_dir, tandrel, window,
                      step, log):
    """Each chromosome scanned by the feature-file model trained, calibrated and thresholded
    on the other chromosomes; figures at the balanced-set threshold and at the threshold that
    calls TARGET_SHARE of the training chromosomes' windows (from windows every
    THRESHOLD_GRID steps).  The folds' scans run side by side, one process each."""
    jobs = []
    for chrom in genome:
        rows = loco != chrom
        a, b, thr = nested_calibration(ws, rows, blocks, make)
        X, y = ws.training_rows(np.flatnonzero(rows))
        doc = pipeline.model_document(0, make().fit(X, y), a, b, thr, {"summary": "fold"}, [])
        jobs.append((chrom, thr, doc))
    scans, folds = [], []
    with tempfile.TemporaryDirectory(prefix="pombe-scan-") as tmp:
        def run(job):
            chrom, _, doc = job
            work = os.path.join(tmp, chrom)
            os.makedirs(work)
            mine = predict_scan(tandrel, package_dir, doc,
                                [s for s in pombe.acgt_segments({chrom: genome[chrom]}, window)],
                                window, step, work)
            others = {c: q for c, q in genome.items() if c != chrom}
            sparse = predict_scan(tandrel, package_dir, doc, pombe.acgt_segments(others, window),
                                  window, step * THRESHOLD_GRID, work)
            return mine, np.array([p[3] for p in sparse])
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(jobs)) as pool:
            results = list(pool.map(run, jobs))
    for (chrom, thr, _), (mine, others) in zip(jobs, results):
        t_share = share_threshold(others, TARGET_SHARE)
        scans.append((ScanWindows(chrom, [p[1] for p in mine], [p[2] for p in mine],
                                  [p[3] for p in mine]), thr, t_share))
        folds.append({"chromosome": chrom, "balanced_threshold": thr, "share_threshold": t_share})
        log("  scan of %s: %d windows, thresholds %.3f (balanced) and %.3f (%.0f %% share)"
            % (chrom, len(mine), thr, t_share, 100 * TARGET_SHARE))
    return summarise(scans, records, step, folds, sum(len(s) for s in genome.values()))


def summarise(scans, records, step, folds, genome_length):
    """Pooled figures over the chromosomes, each at its own fold's thresholds."""
    out = {"target_share": TARGET_SHARE, "folds": folds}
    for key, pick in (("balanced_threshold", 1), ("share_threshold", 2)):
        # Each chromosome at its own threshold: scale its probabilities so that the common
        # threshold 0.5 stands for it, then pool.
        pooled = []
        for sw, *thr in scans:
            t = thr[pick - 1]
            pooled.append(ScanWindows(sw.chrom, sw.starts, sw.ends,
                                      np.where(sw.prob >= t, 0.5 + sw.prob / 4, sw.prob / 4)))
        fig = scan_figures(pooled, records, 0.5, step, genome_length)
        fig["threshold"] = [float(t[pick - 1]) for _, *t in scans]
        out[key] = fig
    out["windows_mean_probability"] = float(np.mean(np.concatenate([s.prob for s, *_ in scans])))
    return out
