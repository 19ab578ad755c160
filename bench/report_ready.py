#!/usr/bin/python3
"""How soon the origin map of a large scan is ready in headless Chromium.

    bench/report_ready.py TANDREL [--sizes 12,120] [--contigs 12] [--pages DIR]

For each genome size (megabases) it writes a random genome in --contigs chromosomes, scans it
with --report, opens the page in a private headless Chromium and prints the page's size and
the time from navigation to the map being ready (window.tandrelReport.ready: table filled,
genome view drawn), the best of three loads. With --pages the pages are kept there. Run with
Debian's /usr/bin/python3; needs the Debian package chromium.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tools"))
sys.path.insert(0, str(ROOT / "tools" / "dev"))
import chromium_devtools  # noqa: E402

# Resolves with performance.now() (ms since navigation) once the page says it is ready.
READY_AT = ("new Promise((done, fail) => { const poll = () => { const s = window.tandrelReport;"
            " if (s && s.error) fail(new Error(s.error));"
            " else if (s && s.ready) done(performance.now()); else setTimeout(poll, 5); };"
            " poll(); })")


def write_genome(path, megabases, contigs, seed=5):
    # Random letters from a seeded byte stream: the same genome on every run.
    import random
    rng = random.Random(seed)
    table = bytes(b"ACGT"[i % 4] for i in range(256))
    length = megabases * 1_000_000 // contigs
    with open(path, "wb") as f:
        for c in range(contigs):
            f.write(b">chr%d\n" % (c + 1))
            s = rng.randbytes(length).translate(table)
            for p in range(0, length, 80):
                f.write(s[p:p + 80] + b"\n")


def ready_seconds(page_path, loads=3):
    best = None
    for _ in range(loads):
        with chromium_devtools.Page(width=1280, height=900, timeout=300) as tab:
            tab.open(page_path.resolve().as_uri())
            ms = tab.evaluate(READY_AT)
        best = ms if best is None else min(best, ms)
    return best / 1000.0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tandrel")
    ap.add_argument("--sizes", default="12,120")
    ap.add_argument("--contigs", type=int, default=12)
    ap.add_argument("--pages")
    args = ap.parse_args()
    if chromium_devtools.find_chromium() is None:
        print("origin map ready time: chromium is not installed; not measured")
        return
    work = Path(tempfile.mkdtemp(prefix="tandrel-report-ready-"))
    try:
        for mb in (int(s) for s in args.sizes.split(",")):
            fasta = work / ("genome%d.fa" % mb)
            write_genome(fasta, mb, args.contigs)
            prefix = work / ("scan%d" % mb)
            subprocess.run([args.tandrel, "scan", "-s", "cerevisiae", "-q", "--report",
                            "-o", str(prefix), str(fasta)], check=True)
            fasta.unlink()
            page = prefix.with_suffix(".html")
            regions = sum(1 for _ in open(prefix.with_suffix(".bed")))
            seconds = ready_seconds(page)
            print("origin map of a %d-Mb scan (%d chromosomes, %d called regions, page %.1f MB):"
                  " ready after %.2f s (goal <= 2 s at 120 Mb)"
                  % (mb, args.contigs, regions, page.stat().st_size / 1e6, seconds))
            if args.pages:
                os.makedirs(args.pages, exist_ok=True)
                shutil.copy(page, Path(args.pages) / page.name)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
