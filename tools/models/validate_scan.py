#!/usr/bin/python3
"""Genome scans checked against known origins: writes docs/validation/scan.md and its track plot.

S. cerevisiae R64 is scanned chromosome by chromosome, each with a model trained without that
chromosome (`--scer-loco DIR`: one sequence model file per held-out chromosome, named
`..._<chrom>.json` or `<chrom>.json`), and the regions of all chromosomes are ranked together
by peak probability. The top 100 and top 300 are compared with the OriDB origins (Confirmed,
and Confirmed or Likely), each beside the overlap expected by chance for regions of the same
sizes placed at random in the genome. S. pombe likewise against its OriDB records
(`--spom-loco DIR`, else the shipped model, said so in the page). P. pastoris is scanned and
reported without validation (no origin annotation is available).

    tools/models/validate_scan.py --tandrel build/bin/tandrel --scer-loco DIR [--spom-loco DIR]
"""

import argparse
import bisect
import csv
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # tools/

from training import ROOT  # noqa: E402
from training.sequences import read_genome, write_fasta  # noqa: E402



def shared_data():
    """shared/data beside the source tree or beside one of its parents (a checkout may sit
    deeper than the shared folder)."""
    here = ROOT
    for _ in range(3):
        here = os.path.dirname(here)
        if os.path.isdir(os.path.join(here, "shared", "data")):
            return os.path.join(here, "shared", "data")
    return os.path.join(os.path.dirname(ROOT), "shared", "data")


DATA = shared_data()

# Published genome scans of S. cerevisiae, for comparison (their reference sets and region
# sizes differ from ours).
PUBLISHED = [
    ("Oriscan (similarity-based scan)", "84 of the top 100"),
    ("Ori-Finder 3 (Z-curve scan)", "83 of the top 100; 60 % of the top 300"),
]


def loco_file(directory, chrom):
    """The model file of `directory` trained without chromosome `chrom`."""
    pattern = re.compile(r"(^|[_.-])%s\.json$" % re.escape(chrom))
    found = [f for f in sorted(os.listdir(directory)) if pattern.search(f)]
    if len(found) != 1:
        sys.exit("%s: expected one model file for %s, found %s" % (directory, chrom, found or "none"))
    return os.path.join(directory, found[0])


def run_scan(tandrel, species, genome, prefix, extra, threads, distance=None):
    argv = [tandrel, "scan", "-s", species, "--quiet", "--threads", str(threads), "-o", prefix]
    if distance is not None:
        argv += ["--min-distance", str(distance)]
    subprocess.run(argv + list(extra) + [genome], check=True)
    with open(prefix + ".json", encoding="utf-8") as f:
        description = json.load(f)
    regions = []
    # The narrowPeak: BED6, then the peak probability, pValue, qValue and the peak's offset.
    with open(prefix + ".narrowPeak") as f:
        for line in f:
            c = line.rstrip("\n").split("\t")
            regions.append({"chrom": c[0], "start": int(c[1]), "end": int(c[2]),
                            "peak": float(c[6]), "offset": int(c[9])})
    track = []
    with open(prefix + ".bedgraph") as f:
        for line in f:
            c = line.rstrip("\n").split("\t")
            track.append((c[0], int(c[1]), int(c[2]), float(c[3])))
    return description, regions, track


def scan_genome(tandrel, species, genome, work, loco_dir, threads, tag, distance=None):
    """Scans `genome`, by chromosome with held-out models when `loco_dir` is given. Returns
    the chromosome lengths (genome order), the regions ranked genome-wide, the track, the
    descriptions and whether the scan was leave-one-chromosome-out."""
    records = list(read_genome(genome).items())
    lengths = [(n, len(s)) for n, s in records]
    order = {n: i for i, (n, _) in enumerate(lengths)}
    regions, track, descriptions = [], [], []
    if loco_dir:
        for name, seq in records:
            part = os.path.join(work, "%s_%s.fa" % (tag, name))
            write_fasta(part, [(name, seq)])
            d, r, t = run_scan(tandrel, species, part, os.path.join(work, "%s_%s" % (tag, name)),
                               ["--model-file", loco_file(loco_dir, name)], threads, distance)
            descriptions.append(d)
            regions += r
            track += t
    else:
        d, regions, track = run_scan(tandrel, species, genome, os.path.join(work, tag), [], threads,
                                     distance)
        descriptions.append(d)
    # Genome-wide rank: highest peak first, ties in genome order.
    regions.sort(key=lambda g: (-g["peak"], order[g["chrom"]], g["start"]))
    return lengths, regions, track, descriptions, bool(loco_dir)


def merged(intervals):
    out = []
    for s, e in sorted(intervals):
        if out and s <= out[-1][1]:
            out[-1][1] = max(out[-1][1], e)
        else:
            out.append([s, e])
    return out


class origin_set:
    """Known origins (0-based half-open) of one class, by chromosome."""

    def __init__(self, by_chrom):
        self.by_chrom = {c: merged(v) for c, v in by_chrom.items()}
        self.starts = {c: [s for s, _ in v] for c, v in self.by_chrom.items()}

    def overlaps(self, chrom, start, end):
        v = self.by_chrom.get(chrom, [])
        i = bisect.bisect_left(self.starts.get(chrom, []), end)
        return i > 0 and v[i - 1][1] > start

    def chance(self, length, lengths):
        """Probability that a region of `length` bases placed uniformly at random in the
        genome overlaps an origin of this set."""
        hits = total = 0
        for chrom, size in lengths:
            if size < length:
                continue
            positions = size - length + 1
            total += positions
            # Starts s whose region [s, s + length) meets an origin [a, b): a - length < s < b.
            starts = merged([(max(0, a - length + 1), min(positions, b)) for a, b in
                             self.by_chrom.get(chrom, [])])
            hits += sum(max(0, e - s) for s, e in starts)
        return hits / total if total else 0.0


def scer_origins():
    confirmed, likely, any_record = {}, {}, {}
    with open(os.path.join(DATA, "scer", "oridb_origins.tsv"), newline="") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            interval = (int(row["start_1based"]) - 1, int(row["end_1based"]))
            if row["v2_status"] == "C":
                confirmed.setdefault(row["chrom"], []).append(interval)
            if row["v2_status"] in ("C", "L"):
                likely.setdefault(row["chrom"], []).append(interval)
            any_record.setdefault(row["chrom"], []).append(interval)
    return origin_set(confirmed), origin_set(likely), origin_set(any_record)


def spom_origins():
    confirmed, likely, any_record = {}, {}, {}
    with open(os.path.join(DATA, "spom", "oridb_sp_origins.bed")) as f:
        for line in f:
            chrom, start, end, _, status = line.rstrip("\n").split("\t")[:5]
            interval = (int(start), int(end))
            if status == "Confirmed":
                confirmed.setdefault(chrom, []).append(interval)
            if status in ("Confirmed", "Likely"):
                likely.setdefault(chrom, []).append(interval)
            any_record.setdefault(chrom, []).append(interval)
    return origin_set(confirmed), origin_set(likely), origin_set(any_record)


def overlap_rows(regions, lengths, sets):
    rows = []
    for top in (100, 300):
        chosen = regions[:top]
        for label, s in sets:
            seen = sum(s.overlaps(g["chrom"], g["start"], g["end"]) for g in chosen)
            expected = sum(s.chance(g["end"] - g["start"], lengths) for g in chosen)
            rows.append((top, len(chosen), label, seen, expected))
    return rows


def share_called(lengths, regions):
    return sum(g["end"] - g["start"] for g in regions) / sum(n for _, n in lengths)


def median(values):
    v = sorted(values)
    return v[len(v) // 2] if v else 0


def plot_track(path, track, regions, sets, chrom, title, zoom=(0, 80000)):
    """The chromosome's window probabilities with the called regions (top 100 darker) and
    the OriDB origins; below, a stretch of it enlarged."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    points = [(s, e, p) for c, s, e, p in track if c == chrom]
    rank = {(g["chrom"], g["start"]): i + 1 for i, g in enumerate(regions)}
    fig, axes = plt.subplots(2, 1, figsize=(11, 6.2))
    for ax, (lo, hi) in zip(axes, ((0, max(e for _, e, _ in points)), zoom)):
        shown = [(s, e, p) for s, e, p in points if lo <= s < hi]
        for g in regions:
            if g["chrom"] != chrom or g["end"] < lo or g["start"] > hi:
                continue
            top = rank[(g["chrom"], g["start"])] <= 100
            ax.axvspan(g["start"] / 1000, g["end"] / 1000, color="#2e86c1" if top else "#aed6f1",
                       alpha=0.6 if top else 0.5, lw=0)
        ax.plot([(s + e) / 2000 for s, e, _ in shown], [p for _, _, p in shown], lw=0.6,
                color="#222222")
        for (label, origins), colour, y in zip(sets, ("#c0392b", "#e59866"), (1.10, 1.16)):
            for a, b in origins.by_chrom.get(chrom, []):
                if b >= lo and a <= hi:
                    ax.plot([a / 1000, max(b, a + 300) / 1000], [y, y], color=colour, lw=5,
                            solid_capstyle="butt")
        ax.set_xlim(lo / 1000, hi / 1000)
        ax.set_ylim(0, 1.2)
        ax.set_ylabel("probability")
        ax.set_xlabel("%s position (kb)" % chrom)
    handles = [matplotlib.lines.Line2D([], [], color="#222222", lw=1),
               matplotlib.patches.Patch(color="#2e86c1", alpha=0.6),
               matplotlib.patches.Patch(color="#aed6f1", alpha=0.5),
               matplotlib.lines.Line2D([], [], color="#c0392b", lw=5),
               matplotlib.lines.Line2D([], [], color="#e59866", lw=5)]
    fig.legend(handles, ["window probability (central 50 bp)", "called region in the top 100",
                         "other called region", "OriDB " + sets[0][0], "OriDB " + sets[1][0]],
               loc="upper center", ncol=5, fontsize=8, frameon=False, bbox_to_anchor=(0.5, 0.995))
    axes[0].set_title(title, fontsize=10, pad=14)
    fig.tight_layout(rect=(0, 0, 1, 0.95))
    fig.savefig(path, dpi=110)
    plt.close(fig)


def near_end(region, lengths, distance=2000):
    size = dict(lengths)[region["chrom"]]
    return region["start"] < distance or region["end"] > size - distance


def main():
    global DATA
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--tandrel", default=os.path.join(ROOT, "build", "bin", "tandrel"))
    ap.add_argument("--scer-loco", help="folder of S. cerevisiae models, one per held-out chromosome")
    ap.add_argument("--spom-loco", help="folder of S. pombe models, one per held-out chromosome")
    ap.add_argument("--out", default=os.path.join(ROOT, "docs", "validation"))
    ap.add_argument("--threads", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--work", help="keep the scans in this folder")
    ap.add_argument("--data", help="the shared data folder (default: %s)" % DATA)
    args = ap.parse_args()
    tandrel = os.path.abspath(args.tandrel)
    if args.data:
        DATA = os.path.abspath(args.data)

    with tempfile.TemporaryDirectory(prefix="tandrel-validate-scan-") as tmp:
        work = args.work or tmp
        os.makedirs(work, exist_ok=True)
        genomes = {
            "scer": os.path.join(DATA, "scer", "R64_genome.fa.gz"),
            "spom": os.path.join(DATA, "spom", "ASM294v2_genome.fa.gz"),
            "ppas": os.path.join(DATA, "ppas", "GS115_genome.fa.gz"),
        }
        sc = scan_genome(tandrel, "cerevisiae", genomes["scer"], work, args.scer_loco,
                         args.threads, "scer")
        sp = scan_genome(tandrel, "pombe", genomes["spom"], work, args.spom_loco, args.threads,
                         "spom")
        pp = scan_genome(tandrel, "pastoris", genomes["ppas"], work, None, args.threads, "ppas")
        # How much the S. cerevisiae figures rest on the minimum distance between peaks.
        distances = {}
        for distance in (0, 5000):
            r = scan_genome(tandrel, "cerevisiae", genomes["scer"], work, args.scer_loco,
                            args.threads, "scer_d%d" % distance, distance)
            distances[distance] = r

    classes = ("Confirmed", "Confirmed or Likely", "any record (Dubious too)")
    sc_sets = list(zip(classes, scer_origins()))
    sp_sets = list(zip(classes, spom_origins()))
    sc_rows = overlap_rows(sc[1], sc[0], sc_sets)
    sp_rows = overlap_rows(sp[1], sp[0], sp_sets)
    os.makedirs(args.out, exist_ok=True)
    plot_track(os.path.join(args.out, "scan_track.png"), sc[2], sc[1], sc_sets[:2], "chrIII",
               "S. cerevisiae chromosome III scanned by a model that never saw it"
               if sc[4] else "S. cerevisiae chromosome III (shipped model)")

    def describe(result):
        d = result[3][0]
        summary = d["model_summary"]
        if result[4]:
            summary = ("one model per held-out chromosome; that of %s: %s"
                       % (d["chromosomes"][0]["name"], summary))
        return d["model"], summary, d["window"], d["step"], d["min_distance"]

    lines = ["# Genome scans against known origins", ""]
    lines += [
        "`tandrel scan` maps a whole genome in one pass (README, \"Scanning a genome\"). This",
        "page checks its called regions against the origins that OriDB records, ranked by peak",
        "probability, as published genome scans report theirs. Regenerate it with",
        "`tools/models/validate_scan.py --scer-loco DIR --spom-loco DIR2`, the held-out models made by "
        "`tools/models/build_scer_scan_model.py --loco-out DIR` (`make models` runs all three) and "
        "`tools/models/build_spom_loco_models.py --tandrel build/bin/tandrel --out DIR2`.", ""]

    def table(rows, name):
        out = ["| Regions | Overlap OriDB %s | Count | Expected by chance |" % "origins",
               "|---|---|---|---|"]
        for top, n, label, seen, expected in rows:
            out.append("| top %d%s | %s | **%d** (%.0f %%) | %.1f |"
                       % (top, "" if n == top else " (only %d called)" % n, label, seen,
                          100.0 * seen / max(n, 1), expected))
        return out

    model, summary, window, step, distance = describe(sc)
    lines += ["## Saccharomyces cerevisiae (R64)", ""]
    lines.append("Each chromosome was scanned with a model trained without it (leave one "
                 "chromosome out), and the regions of all sixteen were ranked together."
                 if sc[4] else
                 "**Not leave-one-chromosome-out:** no held-out models were given, so the "
                 "shipped model scanned chromosomes it was trained on; these figures are "
                 "optimistic.")
    lines += ["", "Model: %s (%s). Windows of %d bases every %d, peaks at least %d bases apart; "
              "%d regions called, %.1f %% of the genome, median region %d bases."
              % (model, summary, window, step, distance, len(sc[1]), 100 * share_called(sc[0], sc[1]),
                 median([g["end"] - g["start"] for g in sc[1]])), ""]
    lines += table(sc_rows, "S. cerevisiae")
    c_l_100 = next(r[3] for r in sc_rows if r[0] == 100 and r[2] == "Confirmed or Likely")
    misses = [g for g in sc[1][:100] if not sc_sets[1][1].overlaps(g["chrom"], g["start"], g["end"])]
    telomeric = sum(near_end(g, sc[0]) for g in misses)
    lines += ["", "Published scans of this genome, for comparison (their reference sets and "
              "region sizes differ): " + "; ".join("%s: %s" % p for p in PUBLISHED) + ".", ""]
    lines.append("Goal: at least 90 of the top 100 regions on Confirmed or Likely origins. "
                 "%s: %d of 100." % ("Met" if c_l_100 >= 90 else "**Not met**", c_l_100))
    lines += ["", "The same with other minimum distances between peaks (the default is %d bases; "
              "at 0 one origin may hold several regions, each counted):" % distance, "",
              "| Minimum distance | Regions | Top 100: Confirmed | Confirmed or Likely | "
              "Top 300: Confirmed | Confirmed or Likely |", "|---|---|---|---|---|---|"]
    for d_, r in sorted(list(distances.items()) + [(distance, sc)]):
        rows = overlap_rows(r[1], r[0], sc_sets[:2])
        lines.append("| %d | %d | %s |" % (d_, len(r[1]), " | ".join(str(x[3]) for x in rows)))
    lines += ["", "Of the %d top-100 regions on no Confirmed or Likely origin, %d %s within 2 kb "
              "of a chromosome end, where the subtelomeric X elements carry an ARS consensus; OriDB "
              "lists these sites as Dubious (they work as ARS on plasmids but fire rarely and late "
              "in the chromosome). The model lowers windows near chromosome ends (see "
              "[scan_models.md](scan_models.md))." % (len(misses), telomeric,
                                                     "lies" if telomeric == 1 else "lie")]
    lines += ["", "Origins are OriDB v2 statuses (`../shared/data/scer/oridb_origins.tsv`): 410 "
              "Confirmed, 216 Likely. A region counts when it shares at least one base with an "
              "origin. The chance figure sums, over the regions, the probability that a region "
              "of the same length placed uniformly at random in the genome would overlap one.",
              "", "![S. cerevisiae chromosome III: window probabilities, called regions and OriDB "
              "origins](scan_track.png)", ""]

    model, summary, window, step, distance = describe(sp)
    lines += ["## Schizosaccharomyces pombe (ASM294v2)", ""]
    lines.append("Each chromosome was scanned with a model trained without it."
                 if sp[4] else
                 "**Not leave-one-chromosome-out:** no held-out S. pombe models were available "
                 "when this page was made; the shipped model scanned the genome.")
    skipped = sum(d["totals"]["windows_skipped"] for d in sp[3])
    lines += ["", "Model: %s (%s). %d regions called, %.1f %% of the genome; %d windows "
              "skipped for the genome's runs of N."
              % (model, summary, len(sp[1]), 100 * share_called(sp[0], sp[1]), skipped), ""]
    lines += table(sp_rows, "S. pombe")
    lines += ["", "OriDB pombe records (`../shared/data/spom/`): 48 Confirmed (long 2D-gel "
              "fragments, median about 4 kb), 535 Likely, 158 Dubious.", ""]

    model, summary, window, step, distance = describe(pp)
    lines += ["## Pichia pastoris (GS115): unvalidated", ""]
    lines += ["No origin annotation of this genome could be obtained, so nothing here says "
              "whether the regions are origins. Model: %s (%s)%s. %d regions called, %.1f %% of "
              "the genome." % (model, summary,
                               "; " + pp[3][0]["warning"] if pp[3][0]["warning"] else "",
                               len(pp[1]), 100 * share_called(pp[0], pp[1])), ""]
    with open(os.path.join(args.out, "scan.md"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    for row in sc_rows + sp_rows:
        print("top %d: %d on %s (chance %.1f)" % (row[0], row[3], row[2], row[4]))


if __name__ == "__main__":
    main()
