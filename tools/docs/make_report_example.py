"""Makes the guide's example origin map: S. cerevisiae chromosome I with the OriDB origins.

    /usr/bin/python3 tools/docs/make_report_example.py [--build build] [--data ../shared/data/scer]

Writes docs/examples/scer_chrI.{bed,narrowPeak,bedgraph,sizes,json,html},
docs/examples/oridb_chrI.bed and the
guide's screenshot docs/images/report_example.png (headless Chromium). Deterministic apart
from the run's time and duration in the JSON.

The scan comes from `tandrel scan -s cerevisiae -o docs/examples/scer_chrI` when the program
has that command, with the shipped scan model's own fold without chromosome I (the boosted
trees, hard negatives and end rule that `make models` fits on the other fifteen chromosomes,
BUILD/loco/scer/chrI.json; else the sequence model retrained without chromosome I by
tools/models/train_loco_models.py, about two minutes), so that the known origins on the page
were never seen in training. A build without the scan gets a clearly labelled stand-in with
the same three files: `tandrel predict --window 300 --step 50` scores the windows with the
same model, and this script merges the windows called P into regions as the scan does (no
minimum distance between peaks). The page says which of the two made it.

Needs the real data beside the checkout (../shared/data/scer: R64_genome.fa.gz,
oridb_origins.tsv). Run with Debian's /usr/bin/python3 (the training tools' numpy).
"""

import argparse
import csv
import datetime
import gzip
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # tools/

import training  # noqa: E402
from training.windows import called_regions  # noqa: E402
from dev import chromium_devtools  # noqa: E402

ROOT = Path(training.ROOT)

CHROMOSOME = "chrI"
WINDOW, STEP = 300, 50
STATUS = {"C": "Confirmed", "L": "Likely", "D": "Dubious", "-": "new in OriDB v3"}


def extract_chromosome(genome, name, target):
    """Writes the record `name` of a gzip FASTA to target; returns its length."""
    keep, length = False, 0
    with gzip.open(genome, "rt") as src, open(target, "w") as out:
        for line in src:
            if line.startswith(">"):
                if keep:
                    break
                keep = line[1:].split()[0] == name
            elif keep:
                length += len(line.strip())
            if keep:
                out.write(line)
    if not length:
        raise SystemExit(f"{genome}: no record {name}")
    return length


def oridb_bed(tsv, name, target):
    """OriDB's 1-based closed records of one chromosome as BED5 (name, v2 status)."""
    rows = []
    with open(tsv, newline="") as f:
        for r in csv.DictReader(f, delimiter="\t"):
            if r["chrom"] != name:
                continue
            rows.append((int(r["start_1based"]) - 1, int(r["end_1based"]),
                         r["name"] or r["accession"], STATUS.get(r["v2_status"], r["v2_status"])))
    rows.sort()
    with open(target, "w") as out:
        for start, end, label, status in rows:
            out.write(f"{name}\t{start}\t{end}\t{label}\t{status}\n")
    return len(rows)


def held_out_model(tandrel, data, work, build):
    """The sequence model trained without CHROMOSOME, as a file in `work`: the scan model's
    fold from `make models` when the build holds it, else one trained here; None when this
    checkout cannot train one."""
    fold = Path(build) / "loco" / "scer" / f"{CHROMOSOME}.json"
    model = Path(work) / f"scer_without_{CHROMOSOME}.json"
    if fold.is_file():
        shutil.copyfile(fold, model)
        return model
    tool = ROOT / "tools" / "models" / "train_loco_models.py"
    if not tool.exists():
        return None
    folds = Path(work) / "loco"
    subprocess.run([sys.executable, str(tool), "--species", "cerevisiae", "--out", str(folds),
                    "--tandrel", tandrel, "--data", str(data), "--workers", "6"], check=True,
                   stdout=subprocess.DEVNULL)
    os.replace(folds / f"{CHROMOSOME}.json", model)
    return model


def has_scan(tandrel):
    """True when the program lists a scan command in its help."""
    out = subprocess.run([tandrel, "--help"], capture_output=True, text=True).stdout
    return any(line.split()[:1] == ["scan"] for line in out.splitlines())


def stand_in_scan(tandrel, fasta, length, prefix):
    """The scan's three files from `tandrel predict --window`, labelled as a stand-in."""
    started = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    clock = time.monotonic()
    command = [tandrel, "predict", "-s", "cerevisiae", "--window", str(WINDOW), "--step",
               str(STEP), str(fasta)]
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    windows = []  # (start, end, called, probability)
    for line in out.splitlines():
        label, verdict, probability = line.rsplit(",", 2)
        first, last = label.split(":")[1].split("-")
        windows.append((int(first) - 1, int(last), verdict == "P", probability))

    # The track: each window's probability over its central step (on the regular grid of
    # windows these abut; a window that would overlap the one before is left out).
    track, end = [], 0
    for start, stop, _, probability in windows:
        centre = start + (stop - start - STEP) // 2
        if centre >= end:
            track.append((centre, centre + STEP, float(probability)))
            end = centre + STEP

    # Regions: windows called P, merged as tandrel scan merges them (a window not called
    # stands below any threshold); the peak is the best window's centre.
    scored = [(start, stop, float(probability) if called else -1.0)
              for start, stop, called, probability in windows]
    regions = [{"start": s, "end": e, "p": p,
                "peak": (windows[i][0] + windows[i][1]) // 2}
               for s, e, p, i in called_regions(scored, 0.0)]
    order = sorted(range(len(regions)), key=lambda i: (-regions[i]["p"], i))
    for rank, i in enumerate(order, 1):
        regions[i]["rank"] = rank

    with open(f"{prefix}.bedgraph", "w") as f:
        for start, stop, p in track:
            f.write(f"{CHROMOSOME}\t{start}\t{stop}\t{p:.4f}\n")
    with open(f"{prefix}.bed", "w") as bed, open(f"{prefix}.narrowPeak", "w") as peaks:
        for r in regions:
            bed6 = (f"{CHROMOSOME}\t{r['start']}\t{r['end']}\tori_{r['rank']}\t"
                    f"{round(1000 * r['p'])}\t.")
            bed.write(bed6 + "\n")
            peaks.write(f"{bed6}\t{r['p']:.4f}\t-1\t-1\t{r['peak'] - r['start']}\n")
    with open(f"{prefix}.sizes", "w") as f:
        f.write(f"{CHROMOSOME}\t{length}\n")
    called = sum(r["end"] - r["start"] for r in regions)
    counts = {"windows_scored": len(windows), "windows_skipped": 0, "regions": len(regions),
              "bases_called": called}
    summary = {
        "program": "tandrel", "version": tandrel_version(tandrel),
        "command": ["tandrel", "predict", "-s", "cerevisiae", "--window", str(WINDOW),
                    "--step", str(STEP), f"{CHROMOSOME}.fa"],
        "species": "Saccharomyces cerevisiae", "species_index": 2, "model": "features",
        "model_summary": ("STAND-IN for tandrel scan: the windows scored by tandrel predict "
                          "--window (the S. cerevisiae model, trained with chrI held out), "
                          "windows called P merged into regions by "
                          "tools/docs/make_report_example.py"),
        "warning": "", "window": WINDOW, "step": STEP, "threshold": predict_threshold(tandrel),
        "min_distance": 0, "started": started, "seconds": round(time.monotonic() - clock, 1),
        "inputs": [f"{CHROMOSOME}.fa"],
        "chromosomes": [dict(name=CHROMOSOME, length=length, **counts)],
        "totals": dict(counts, genome_length=length, share_called=called / length),
    }
    with open(f"{prefix}.json", "w") as f:
        json.dump(summary, f, indent=1)
        f.write("\n")


def tandrel_version(tandrel):
    return subprocess.run([tandrel, "--version"], check=True, capture_output=True,
                          text=True).stdout.split()[-1]


def predict_threshold(tandrel):
    """The S. cerevisiae model's threshold, as `tandrel models` states it."""
    out = subprocess.run([tandrel, "models"], capture_output=True, text=True).stdout
    section = out.split("Saccharomyces cerevisiae (p2)", 1)[-1]
    for word in section.split("threshold", 1)[-1].split():
        try:
            return float(word.strip(","))
        except ValueError:
            continue
    return 0.5


def screenshot(page, target):
    """The guide's picture: the page's header and genome view, moved by its search box to a
    stretch of chromosome I with five known origins."""
    with chromium_devtools.Page(width=1200, height=900) as tab:
        tab.open(page.as_uri())
        tab.wait_for("window.tandrelReport.ready || window.tandrelReport.error", 60)
        if tab.evaluate("window.tandrelReport.error"):
            raise SystemExit(f"{page}: {tab.evaluate('window.tandrelReport.error')}")
        tab.evaluate("document.getElementById('map-query').value = 'chrI:118,001-182,000';"
                     "document.querySelector('#map-search button').click()")
        tab.pump(2.0)
        box = tab.evaluate("(function(){var a=document.querySelector('header')"
                           ".getBoundingClientRect(), b=document.getElementById('view')"
                           ".getBoundingClientRect(); return [a.top, b.bottom + 8];})()")
        tab.screenshot(target, clip={"x": 0, "y": 0, "width": 1200,
                                     "height": min(900, int(box[1]))})


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--data", default=str(ROOT.parent / "shared" / "data" / "scer"))
    parser.add_argument("--stand-in", action="store_true",
                        help="use the stand-in even when tandrel scan exists")
    args = parser.parse_args()
    tandrel = str(Path(args.build) / "bin" / "tandrel")
    data = Path(args.data)
    examples = ROOT / "docs" / "examples"
    examples.mkdir(parents=True, exist_ok=True)
    prefix = examples / f"scer_{CHROMOSOME}"
    known = examples / f"oridb_{CHROMOSOME}.bed"

    print(f"{oridb_bed(data / 'oridb_origins.tsv', CHROMOSOME, known)} OriDB records on "
          f"{CHROMOSOME}")
    with tempfile.TemporaryDirectory(prefix="tandrel-example-") as work:
        fasta = Path(work) / f"{CHROMOSOME}.fa"
        length = extract_chromosome(data / "R64_genome.fa.gz", CHROMOSOME, fasta)
        if has_scan(tandrel) and not args.stand_in:
            # Relative names, so that the page shows no path of this machine.
            model = held_out_model(tandrel, data, work, args.build)
            subprocess.run(["tandrel", "scan", "-s", "cerevisiae", "--quiet", "-o", prefix.name]
                           + (["--model-file", model.name] if model else []) + [fasta.name],
                           executable=tandrel, check=True, cwd=work)
            for suffix in (".bed", ".narrowPeak", ".bedgraph", ".sizes", ".json"):
                os.replace(Path(work) / (prefix.name + suffix), str(prefix) + suffix)
            print("scanned with tandrel scan")
        else:
            stand_in_scan(tandrel, fasta, length, prefix)
            print("no tandrel scan in this build: stand-in made with tandrel predict --window")
    subprocess.run([tandrel, "report", str(prefix), "--known", str(known)], check=True)
    page = prefix.with_suffix(".html")
    print(f"{page}: {os.path.getsize(page):,} bytes")
    image = ROOT / "docs" / "images" / "report_example.png"
    screenshot(page, image)
    print(f"{image}: {os.path.getsize(image):,} bytes")


if __name__ == "__main__":
    main()
