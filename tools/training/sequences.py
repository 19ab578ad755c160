"""FASTA and BED input for training: genomes, origin sets and annotation files."""

import collections
import csv
import gzip
import hashlib

from . import fasta

Interval = collections.namedtuple("Interval", "chrom start end name strand")
"""A 0-based half-open interval [start, end) on `chrom`; strand '+', '-' or '.'."""

Origin = collections.namedtuple("Origin", "accession chrom start end v2_status name")
"""An OriDB record, converted to 0-based half-open [start, end)."""


def sha256_of(path):
    """Hex SHA-256 of a file's bytes."""
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def _open_text(path):
    with open(path, "rb") as f:
        magic = f.read(2)
    if magic == b"\x1f\x8b":
        return gzip.open(path, "rt", encoding="ascii")
    return open(path, "rt", encoding="ascii")


def read_fasta(path, dialect="command line"):
    """The records of a FASTA file (plain or gzip) as a list of (name, sequence), read by the
    command line's rules (fasta.py): the name is the whole header line, the sequence
    upper-case. Raises fasta.FastaError (a ValueError)."""
    return list(fasta.records(path, dialect))


def read_genome(path):
    """A genome's records by chromosome (the first word of the name), N and IUPAC codes kept.
    Raises fasta.FastaError (a ValueError), also for a chromosome named twice."""
    genome = {}
    for name, seq in fasta.records(path, "genome"):
        chrom = fasta.first_word(name)
        if chrom in genome:
            raise fasta.FastaError("%s: chromosome '%s' appears twice" % (path, chrom), "twice",
                                   record=name)
        genome[chrom] = seq
    return genome


def write_fasta(path, records, width=60):
    """Writes (name, sequence) records as FASTA with `width` letters a line."""
    with open(path, "w", encoding="ascii", newline="\n") as f:
        for name, seq in records:
            f.write(">%s\n" % name)
            for i in range(0, len(seq), width):
                f.write(seq[i:i + width] + "\n")


def read_bed(path):
    """Intervals of a BED file (3 to 6 columns); track/browser/comment lines are skipped."""
    out = []
    with _open_text(path) as f:
        for number, line in enumerate(f, 1):
            if not line.strip() or line.startswith(("#", "track", "browser")):
                continue
            cols = line.rstrip("\r\n").split("\t")
            if len(cols) < 3:
                cols = line.split()
            try:
                start, end = int(cols[1]), int(cols[2])
            except (IndexError, ValueError):
                raise ValueError("%s: line %d is not a BED interval" % (path, number)) from None
            if start < 0 or end <= start:
                raise ValueError("%s: line %d: empty or negative interval" % (path, number))
            name = cols[3] if len(cols) > 3 else "%s:%d-%d" % (cols[0], start, end)
            strand = cols[5] if len(cols) > 5 and cols[5] in ("+", "-") else "."
            out.append(Interval(cols[0], start, end, name, strand))
    return out


def read_oridb(path):
    """OriDB records of the tab-separated origin list (1-based closed coordinates)."""
    out = []
    with open(path, newline="", encoding="utf-8") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            out.append(Origin(row["accession"], row["chrom"], int(row["start_1based"]) - 1,
                              int(row["end_1based"]), row["v2_status"], row["name"]))
    return out


def at_fraction(seq):
    """Share of A and T among the letters of `seq`."""
    return (seq.count("A") + seq.count("T")) / len(seq)
