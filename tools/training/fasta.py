"""FASTA reading for the training tools, by the rules of the `tandrel` command line.

Two dialects, as docs/fasta_dialects.md tabulates them (its table is this reader's test too):
"command line" (A, C, G, T in either case, at least 55 bases) and "genome" (N and the IUPAC
codes accepted too, any length of one base or more). In both, '>' at the start of a line
starts a record whose name is the whole rest of that line; lines end in LF or CR LF; blank
lines are skipped; text before the first header, a NUL byte or an input without records is an
error; plain or gzip input (several members are read in turn; other data after a member is an
error). The messages are the command line's.
"""

import gzip
import re
import zlib

from pelvex_domain import MIN_SEQUENCE_LENGTH  # on the path through the training package

_ILLEGAL = {
    "command line": re.compile(rb"[^ACGT]"),
    "genome": re.compile(rb"[^ACGTNRYSWKMBDHV]"),
}
_MIN_LENGTH = {"command line": MIN_SEQUENCE_LENGTH, "genome": 1}


class FastaError(ValueError):
    """Bad FASTA input. `fault` is one of "no record", "preamble", "binary", "too short",
    "illegal", "read"; `record` the name at fault (or None), `line` the 1-based line number
    and `position` the 1-based position in the sequence, where they apply."""

    def __init__(self, message, fault, record=None, line=None, position=None, length=None,
                 character=None):
        super().__init__(message)
        self.fault, self.record, self.line, self.position = fault, record, line, position
        self.length, self.character = length, character


def describe_character(byte):
    """A byte quoted for a message: 'N', or an escape such as '\\t' or '\\x01'."""
    special = {9: "'\\t'", 13: "'\\r'", 10: "'\\n'", 39: "'\\''"}
    if byte in special:
        return special[byte]
    if byte < 0x20 or byte >= 0x7F:
        return "'\\x%02x'" % byte
    return "'%s'" % chr(byte)


def _name_text(name):
    return name.decode("utf-8", errors="surrogateescape")


def _open(path):
    with open(path, "rb") as f:
        magic = f.read(2)
    if magic == b"\x1f\x8b":
        return gzip.open(path, "rb")
    return open(path, "rb")


def _lines(path):
    """The physical lines (bytes, without LF), read in blocks."""
    pending = b""
    try:
        with _open(path) as f:
            while True:
                block = f.read(1 << 20)
                if not block:
                    break
                pending += block
                *whole, pending = pending.split(b"\n")
                yield from whole
    except (EOFError, gzip.BadGzipFile, zlib.error) as e:
        raise FastaError("%s: gzip: %s" % (path, e), "read") from None
    if pending:
        yield pending


def records(path, dialect="command line"):
    """The records of a FASTA file as (name, sequence) pairs of str, one at a time; the
    sequence upper-case. Raises FastaError (or OSError when the file cannot be read)."""
    illegal, min_length = _ILLEGAL[dialect], _MIN_LENGTH[dialect]
    name, parts, length, any_record = None, [], 0, False

    def finish():
        if length < min_length:
            raise FastaError("%s: record '%s': sequence of %d bases is shorter than the minimum "
                             "of %d" % (path, _name_text(name), length, min_length), "too short",
                             record=_name_text(name), length=length)
        return _name_text(name), b"".join(parts).decode("ascii")

    for number, line in enumerate(_lines(path), 1):
        if line.endswith(b"\r"):
            line = line[:-1]
        if b"\0" in line:
            raise FastaError("%s: line %d: contains a NUL byte (binary file?)" % (path, number),
                             "binary", line=number)
        if not line:
            continue
        if line.startswith(b">"):
            if name is not None:
                yield finish()
            name, parts, length, any_record = line[1:], [], 0, True
            continue
        if name is None:
            raise FastaError("%s: line %d: text before the first '>' header line" % (path, number),
                             "preamble", line=number)
        up = line.upper()
        bad = illegal.search(up)
        if bad:
            i = bad.start()
            raise FastaError("%s: record '%s': illegal character %s at position %d"
                             % (path, _name_text(name), describe_character(line[i]), length + i + 1),
                             "illegal", record=_name_text(name), position=length + i + 1,
                             character=line[i])
        parts.append(up)
        length += len(up)
    if name is not None:
        yield finish()
    if not any_record:
        raise FastaError("%s: no FASTA record found (a record starts with a '>' line)" % path,
                         "no record")


def first_word(name):
    """The first word of a record name (up to a space or tab): a genome record's chromosome,
    as BED files name it."""
    return re.split(r"[ \t]", name, maxsplit=1)[0]
