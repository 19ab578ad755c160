#!/usr/bin/python3
"""Cuts the README's example data from the S. cerevisiae reference (R64-1-1) and its
annotations: a few ARS and non-origin windows, and one stretch of chromosome III for scans.

Usage: make_examples.py DATA_DIR OUTPUT_DIR   (DATA_DIR: the folder with R64_genome.fa.gz,
sgd_ars.bed, oridb_origins.tsv and oridb_v2_no_ori_fragments.tsv)
"""

import gzip
import io
import os
import sys

WINDOW = 300
# Well-studied origins (SGD ARS features), one window centred on each.
ORIGINS = ["ARS209", "ARS305", "ARS306", "ARS307", "ARS416", "ARS607"]
# Cloned fragments that did not replicate in ARS assays (OriDB v2 row ids), one window in
# the middle of each, on chromosomes III, IV, VII and X.
NON_ORIGINS = [53, 0, 90, 145]
# At least this far from every annotated site: 2 kb, plus the up to 400 bp by which the
# fragments' older (sacCer1) coordinates differ from R64.
CLEARANCE = 2400
ROMAN = ["I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X", "XI", "XII", "XIII",
         "XIV", "XV", "XVI"]
STRETCH = ("chrIII", 25000, 45000)  # 0-based half-open: ARS304 and ARS305


def genome(path):
    records, name = {}, None
    with gzip.open(path, "rt") as f:
        for line in f:
            line = line.strip()
            if line.startswith(">"):
                name = line[1:].split()[0]
                records[name] = []
            elif line:
                records[name].append(line)
    return {k: "".join(v) for k, v in records.items()}


def sites(data):
    """Every annotated origin or ARS as (chrom, start, end), 0-based half-open."""
    out = []
    with open(os.path.join(data, "sgd_ars.bed")) as f:
        for line in f:
            chrom, start, end = line.split("\t")[:3]
            out.append((chrom, int(start), int(end)))
    with open(os.path.join(data, "oridb_origins.tsv")) as f:
        next(f)
        for line in f:
            cols = line.rstrip("\n").split("\t")
            out.append((cols[1], int(cols[2]) - 1, int(cols[3])))
    return out


def wrapped(name, sequence):
    return ">" + name + "\n" + "".join(sequence[i:i + 60] + "\n"
                                       for i in range(0, len(sequence), 60))


def main():
    data, out_dir = sys.argv[1:3]
    chromosomes = genome(os.path.join(data, "R64_genome.fa.gz"))
    annotated = sites(data)
    ars = {}
    with open(os.path.join(data, "sgd_ars.bed")) as f:
        for line in f:
            chrom, start, end, name = line.rstrip("\n").split("\t")[:4]
            ars[name] = (chrom, int(start), int(end))
    fragments = {}
    with open(os.path.join(data, "oridb_v2_no_ori_fragments.tsv")) as f:
        next(f)
        for line in f:
            cols = line.split("\t")
            fragments[int(cols[0])] = ("chr" + ROMAN[int(cols[1]) - 1], int(cols[2]) - 1,
                                       int(cols[3]))

    text = ""
    for name in ORIGINS:
        chrom, start, end = ars[name]
        first = (start + end) // 2 - WINDOW // 2
        text += wrapped(name, chromosomes[chrom][first:first + WINDOW])
    for row in NON_ORIGINS:
        chrom, start, end = fragments[row]
        first = (start + end) // 2 - WINDOW // 2
        last = first + WINDOW
        near = [s for s in annotated
                if s[0] == chrom and s[1] < last + CLEARANCE and s[2] > first - CLEARANCE]
        if near:
            sys.exit("fragment %d: window %s:%d-%d is near %s" % (row, chrom, first, last, near))
        text += wrapped("no_ori_%s_%d" % (chrom, first + 1), chromosomes[chrom][first:last])
    with open(os.path.join(out_dir, "ars.fa"), "w") as f:
        f.write(text)

    chrom, start, end = STRETCH
    name = "%s_%d-%d" % (chrom, start + 1, end)
    raw = io.BytesIO()
    with gzip.GzipFile(fileobj=raw, mode="wb", mtime=0, filename="") as f:  # same bytes each run
        f.write(wrapped(name, chromosomes[chrom][start:end]).encode("ascii"))
    with open(os.path.join(out_dir, name + ".fa.gz"), "wb") as f:
        f.write(raw.getvalue())


if __name__ == "__main__":
    main()
