"""The training tools' FASTA reader against the table of cases in docs/fasta_dialects.md (the
command-line and genome columns, which the C++ reader is tested against too), from plain files
and from gzip files of one and of two members; and what may follow a gzip member."""

import gzip
import os
import re
import sys
import tempfile
import unittest

ROOT = os.environ.get("TANDREL_SOURCE_DIR") or os.path.dirname(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))

from training import fasta  # noqa: E402

PATTERN = "ACGTTGCAAGCTTCGA"


def unescape(cell):
    """The table's input notation: \\n \\r \\t \\0 \\\\ \\xHH, {N} bases, {Nl} lower case."""
    def bases(m):
        s = "".join(PATTERN[i % 16] for i in range(int(m.group(1))))
        return s.lower() if m.group(2) else s
    text = re.sub(r"\{(\d+)(l?)\}", bases, cell)
    out, i = bytearray(), 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            e = text[i + 1]
            if e == "x":
                out.append(int(text[i + 2:i + 4], 16))
                i += 4
                continue
            out += {"n": b"\n", "r": b"\r", "t": b"\t", "0": b"\0"}.get(e, e.encode())
            i += 2
        else:
            out += text[i].encode()
            i += 1
    return bytes(out)


def escape(data):
    out = []
    for b in data:
        named = {10: "\\n", 13: "\\r", 9: "\\t", 0: "\\0", 92: "\\\\"}
        if b in named:
            out.append(named[b])
        elif b < 0x20 or b >= 0x7F:
            out.append("\\x%02x" % b)
        else:
            out.append(chr(b))
    return "".join(out)


def table():
    rows = []
    with open(os.path.join(ROOT, "docs", "fasta_dialects.md"), encoding="utf-8") as f:
        lines = iter(f.read().splitlines())
    for line in lines:
        if line.startswith("| Case |"):
            next(lines)
            break
    for line in lines:
        if not line.startswith("| "):
            break
        cells = [c.strip() for c in line.strip().strip("|").split(" | ")]
        cells = [c[1:-1] if len(c) >= 2 and c[0] == c[-1] == "`" else c for c in cells]
        rows.append({"what": cells[0], "input": unescape(cells[1]), "command line": cells[2],
                     "genome": cells[3]})
    return rows


def outcome(path, dialect):
    items = []
    try:
        for name, seq in fasta.records(path, dialect):
            items.append('"%s"=%d' % (escape(name.encode("utf-8", "surrogateescape")), len(seq)))
    except fasta.FastaError as e:
        def quoted():
            return '"%s"' % escape(e.record.encode("utf-8", "surrogateescape"))
        items.append({
            "no record": lambda: "! no record",
            "preamble": lambda: "! preamble (%d)" % e.line,
            "binary": lambda: "! NUL (%d)" % e.line,
            "too short": lambda: "! short %s (%d)" % (quoted(), e.length),
            "illegal": lambda: "! illegal '%s' at %d %s" % (escape(bytes([e.character])),
                                                           e.position, quoted()),
        }.get(e.fault, lambda: "! " + str(e))())
    return " ".join(items)


class DialectTable(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, name, data):
        path = os.path.join(self.tmp.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_every_case_in_both_dialects_plain_and_gzip(self):
        rows = table()
        self.assertGreater(len(rows), 30)
        for row in rows:
            data = row["input"]
            half = len(data) // 2
            files = {"plain": self.write("case.fa", data),
                     "gzip": self.write("case.fa.gz", gzip.compress(data)),
                     "two members": self.write("two.fa.gz", gzip.compress(data[:half]) +
                                               gzip.compress(data[half:]))}
            for dialect in ("command line", "genome"):
                for kind, path in files.items():
                    with self.subTest(row["what"], dialect=dialect, file=kind):
                        self.assertEqual(outcome(path, dialect), row[dialect])

    def test_what_follows_a_gzip_member(self):
        a = b">a\n" + b"ACGT" * 20 + b"\n"
        b = b">b\n" + b"TTGCA" * 20 + b"\n"
        cases = [
            ("another member", gzip.compress(a) + gzip.compress(b), '"a"=80 "b"=100'),
            ("zero padding", gzip.compress(a) + bytes(100), '"a"=80'),
            ("a member after zero padding", gzip.compress(a) + bytes(8) + gzip.compress(b),
             '"a"=80 "b"=100'),
            ("plain text", gzip.compress(a) + b, "gzip"),
            ("cut off", (gzip.compress(a) + gzip.compress(b))[:-12], "gzip"),
        ]
        for what, data, expected in cases:
            with self.subTest(what):
                got = outcome(self.write("x.fa.gz", data), "command line")
                if expected == "gzip":
                    self.assertIn(": gzip: ", got)
                else:
                    self.assertEqual(got, expected)

    def test_messages_are_the_command_lines(self):
        path = self.write("m.fa", b">chr7_12 x\n" + b"C" * 1233 + b"N" + b"A" * 60 + b"\n")
        with self.assertRaises(fasta.FastaError) as cm:
            list(fasta.records(path))
        self.assertEqual(str(cm.exception),
                         path + ": record 'chr7_12 x': illegal character 'N' at position 1234")
        self.assertEqual(fasta.first_word("chrI some description"), "chrI")


if __name__ == "__main__":
    unittest.main()
