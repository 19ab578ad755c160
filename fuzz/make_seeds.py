"""Seed corpora for the fuzz targets, made from the test fixtures.

Usage: make_seeds.py OUTPUT_FOLDER   (one sub-folder per target)
"""

import gzip
import os
import re
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FASTA_FIXTURES = ["tests/package/fixtures/scer_chrI_heldout.fa",
                  "tests/package/fixtures/train_background.fa",
                  "tests/package/fixtures/train_origins.fa"]
PATTERN = "ACGTTGCAAGCTTCGA"


def unescape(cell):
    """The input notation of docs/fasta_dialects.md."""
    def bases(m):
        n, lower = int(m.group(1)), m.group(2) == "l"
        s = "".join(PATTERN[i % 16] for i in range(n))
        return s.lower() if lower else s
    out = bytearray()
    i = 0
    text = re.sub(r"\{(\d+)(l?)\}", bases, cell)
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            e = text[i + 1]
            if e == "x":
                out.append(int(text[i + 2:i + 4], 16))
                i += 4
                continue
            out += {"n": b"\n", "r": b"\r", "t": b"\t", "0": b"\0"}.get(e, e.encode())
            i += 2
            continue
        out += c.encode()
        i += 1
    return bytes(out)


def table_inputs():
    path = os.path.join(ROOT, "docs", "fasta_dialects.md")
    inputs = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("| ") and not line.startswith(("| Case", "|---")):
                cells = line.rstrip("\n").split(" | ")
                if len(cells) == 5:
                    inputs.append(unescape(cells[1].strip("`")))
    return inputs


def fixtures():
    out = []
    for rel in FASTA_FIXTURES:
        with open(os.path.join(ROOT, rel), "rb") as f:
            out.append(f.read()[:4000])
    return out


def example_vector():
    """The first record's 550 values from the golden feature table."""
    with open(os.path.join(ROOT, "tests/cli/golden/example_features.csv")) as f:
        lines = f.read().splitlines()[1:]
    return [float(line.split(",")[1]) for line in lines]


def sequences(texts):
    seqs = []
    for t in texts:
        for rec in t.split(b">")[1:]:
            seqs.append(b"".join(rec.split(b"\n")[1:]))
    return [s for s in seqs if len(s) >= 55]


def main():
    out = sys.argv[1]
    files = fixtures()
    table = table_inputs()
    seeds = {name: [] for name in ("fasta_reader", "number_format", "feature_vector", "tztq",
                                   "feature_file", "window_check", "sequence_model",
                                   "region_caller", "report_readers")}
    for i, text in enumerate(files + table):
        seeds["fasta_reader"].append(bytes([i % 64]) + text)
    for text in files[:2]:
        seeds["fasta_reader"].append(b"\0" + gzip.compress(text[:500]) + gzip.compress(text[500:]))
    for text in table:
        seeds["window_check"].append(bytes([59, 0]) + text)
        seeds["window_check"].append(bytes([59, 1]) + text.replace(b"\n", b"\r\n"))
    for s in sequences(files)[:20]:
        seeds["feature_vector"].append(b"\0" + s[:1500])
        seeds["tztq"].append(bytes([10, 1, 2, 0xff, 0x0f]) + s[:600])
        seeds["tztq"].append(bytes([20, 2, 2, 0x04, 0x01]) + s[:600])
    v = example_vector()
    seeds["number_format"].append(b"".join(struct.pack("<d", x) for x in v[:64]))
    seeds["number_format"].append(b"".join(struct.pack("<d", x) for x in v[534:]))
    record = bytearray()
    for p, x in enumerate(v):
        if p < 534:
            record += bytes([0]) + struct.pack("<H", int(round(x * 1000)))
        else:
            record += bytes([200]) + struct.pack("<H", int(round(x * 65535)))
    seeds["feature_file"].append(bytes(record))
    for rel in ["tests/package/fixtures/sequence_model.json"] + [
            "package/models/%s_sequence.json" % s for s in ("s_cerevisiae", "s_pombe")]:
        with open(os.path.join(ROOT, rel), "rb") as f:
            seeds["sequence_model"].append(f.read())
    # Grids, threshold and distance, then probabilities with peaks, plateaus and gaps.
    seeds["region_caller"].append(bytes([82, 25, 128, 0xe8, 0x03, 0]) +
                                  bytes([20, 40, 150, 190, 200, 200, 180, 60, 220, 30, 170,
                                         199, 10] * 8))
    seeds["region_caller"].append(bytes([0, 0, 0, 0, 0, 1]) + bytes(range(0, 255, 3)))
    examples = os.path.join(ROOT, "docs", "examples")
    parts = []
    for name in ("scer_chrI.json", "scer_chrI.bedgraph", "scer_chrI.bed", "oridb_chrI.bed"):
        with open(os.path.join(examples, name), "rb") as f:
            parts.append(f.read()[:4000])
    seeds["report_readers"].append(b"\x01".join(parts))
    for name, items in seeds.items():
        folder = os.path.join(out, name)
        os.makedirs(folder, exist_ok=True)
        for i, data in enumerate(items):
            with open(os.path.join(folder, "seed%03d" % i), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
