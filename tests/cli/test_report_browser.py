"""The origin map in a real browser: headless Chromium opens the example page of the guide
(docs/examples/scer_chrI.html) and a page written here from a scan whose names are hostile.

    test_report_browser.py TANDREL      (the tandrel program that writes the second page)

Exits 77 (the test's skip code) when Chromium is not installed. Run with Debian's
/usr/bin/python3; standard library only.
"""

import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools"))
sys.path.insert(0, str(ROOT / "tests" / "docs"))

import check_docs_page  # noqa: E402
from dev import chromium_devtools  # noqa: E402  (tools/dev)

EXAMPLE = ROOT / "docs" / "examples" / "scer_chrI.html"
TANDREL = None
READY = "window.tandrelReport && (window.tandrelReport.ready || window.tandrelReport.error)"

# The colours the page gives its tracks (report.js): probability, called, known.
TRACK_COLOURS = {"probability": (0x1F, 0x5F, 0xA8), "called": (0xB0, 0x3A, 0x2E),
                 "known": (0x2E, 0x7D, 0x32)}


def png_pixels(data):
    """(width, height, rows of (r, g, b)) of an 8-bit RGB or RGBA PNG, as Chromium writes it."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, header
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + pred) & 255
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, channels)])
        previous = line
    return width, height, rows


def colour_counts(png):
    _, _, rows = png_pixels(png)
    counts = dict.fromkeys(TRACK_COLOURS, 0)
    for row in rows:
        for pixel in row:
            for name, colour in TRACK_COLOURS.items():
                if all(abs(a - b) <= 12 for a, b in zip(pixel, colour)):
                    counts[name] += 1
    return counts


def normal_locus(text):
    return text.replace(",", "")


class PageTest(unittest.TestCase):
    page = None  # set by subclasses

    def setUp(self):
        self.tab = chromium_devtools.Page(width=1280, height=900).__enter__()
        self.addCleanup(self.tab.__exit__, None, None, None)
        self.url = Path(self.page).resolve().as_uri()
        self.tab.open(self.url)
        self.tab.wait_for(READY, 60)
        self.assertIsNone(self.tab.evaluate("window.tandrelReport.error"))

    def locus(self):
        loci = self.tab.evaluate("window.tandrelReport.browser.currentLoci()")
        return normal_locus(loci if isinstance(loci, str) else loci[0])

    def wait_for_locus(self, expected):
        expected = normal_locus(expected)
        try:
            self.tab.wait_for("(function(){var l=window.tandrelReport.browser.currentLoci();"
                              "l=(typeof l==='string'?l:l[0]).replace(/,/g,'');"
                              f"return l==={json.dumps(expected)};}})()", 10)
        except chromium_devtools.DevToolsError:
            self.assertEqual(self.locus(), expected)

    def search(self, text):
        self.tab.evaluate(f"document.getElementById('map-query').value = {json.dumps(text)}")
        self.tab.click("#map-search button")
        self.tab.pump(0.3)

    def click_feature(self, track_prefix, start, end):
        """A real click on the middle of a feature in the named track; the popover's text."""
        where = self.tab.evaluate(
            "(function(){var b=window.tandrelReport.browser, f=b.referenceFrameList[0];"
            "var tv=b.trackViews.find(function(t){return t.track.name && "
            f"t.track.name.indexOf({json.dumps(track_prefix)})===0;}});"
            "var v=tv.viewports[0].viewportElement; v.scrollIntoView({block:'center'});"
            "var r=v.getBoundingClientRect();"
            f"return [r.left+(({start}+{end})/2-f.start)/f.bpPerPixel, r.top+12];}})()")
        self.tab.click_at(where[0], where[1])
        # igv.js draws inside a shadow root.
        return self.tab.wait_for(
            "(function(){var found=[]; (function walk(root){root.querySelectorAll('*')"
            ".forEach(function(e){if(e.classList.contains('igv-ui-popover') && "
            "getComputedStyle(e).display!=='none') found.push(e); if(e.shadowRoot) "
            "walk(e.shadowRoot);});})(document);"
            "return found.length ? found[found.length-1].innerHTML : '';})()", 10)


class ExamplePage(PageTest):
    page = EXAMPLE

    def test_loads_whole_from_the_page_alone(self):
        self.tab.pump(1.0)
        self.assertEqual(self.tab.requests, [self.url])
        self.assertEqual(self.tab.failed, [])
        self.assertEqual(self.tab.console_errors, [])

    def test_tracks_are_drawn(self):
        # The clip is in the document's coordinates, and only what the viewport shows is
        # drawn: the view is brought into it first, whatever the height of the summary above.
        self.tab.evaluate("document.getElementById('map-view').scrollIntoView({block:'start'})")
        self.tab.pump(1.0)
        box = self.tab.evaluate("(function(){var r=document.getElementById('map-view')"
                                ".getBoundingClientRect(); return [r.left + scrollX, "
                                "r.top + scrollY, r.width, r.height];})()")
        png = self.tab.screenshot(clip={"x": box[0], "y": box[1], "width": box[2],
                                        "height": min(box[3], 600)})
        counts = colour_counts(png)
        area = box[2] * min(box[3], 600)
        # The probability track fills a good part of its 100-px band; the calls and known
        # origins are bars of a few pixels' height.
        self.assertGreater(counts["probability"], area * 0.02, counts)
        self.assertGreater(counts["called"], 200, counts)
        self.search("ARS108")
        self.tab.pump(1.0)
        counts = colour_counts(self.tab.screenshot(clip={"x": box[0], "y": box[1],
                                                         "width": box[2], "height": 600}))
        self.assertGreater(counts["known"], 200, counts)

    def test_table_rows_move_the_view(self):
        for selector in ("#origin-table tbody tr:nth-child(3)",
                         "#origin-table tbody tr:last-child",
                         "#chromosome-table tbody tr:nth-child(1)"):
            with self.subTest(row=selector):
                expected = self.tab.evaluate(
                    f"document.querySelector({json.dumps(selector)}).dataset.locus")
                self.tab.click(selector)
                if ":" in expected:
                    self.wait_for_locus(expected)
                else:  # a whole chromosome
                    self.tab.wait_for("(function(){var l=window.tandrelReport.browser"
                                      ".currentLoci(); l=typeof l==='string'?l:l[0];"
                                      f"return l.indexOf({json.dumps(expected)}+':1-')===0;}})()",
                                      10)
        # Moving the view, too, asks nothing of the network.
        self.tab.pump(0.5)
        self.assertEqual(self.tab.requests, [self.url])
        self.assertEqual(self.tab.console_errors, [])

    def test_search_box_finds_chromosome_region_and_names(self):
        data = json.loads(self.tab.evaluate("document.getElementById('map-data').textContent"))
        k = data["known"]["name"].index("ARS108")
        ars = {"start": data["known"]["start"][k], "end": data["known"]["end"][k]}
        r = data["regions"]["rank"].index(1)
        top = {"start": data["regions"]["start"][r], "end": data["regions"]["end"][r]}
        length = data["chromosomes"][0]["length"]

        def around(f):  # the region and at least 2 kb either side, within the chromosome
            flank = max(2000, f["end"] - f["start"])
            return f"chrI:{max(0, f['start'] - flank) + 1}-{min(length, f['end'] + flank)}"

        cases = [
            ("chrI:100,001-110,000", "chrI:100001-110000"),
            ("CHRI:20000-10001", "chrI:10001-20000"),
            ("ARS108", around(ars)),
            ("ori_1", around(top)),
        ]
        for query, expected in cases:
            with self.subTest(query=query):
                self.search(query)
                self.wait_for_locus(expected)
        before = self.locus()
        self.search("ARS999")
        self.assertIn('No chromosome, region or origin is called "ARS999"',
                      self.tab.evaluate("document.getElementById('view-status').textContent"))
        self.assertEqual(self.locus(), before)
        # igv.js's own search box finds the origins by name, without a search service.
        self.tab.evaluate("window.tandrelReport.browser.search('ARS108')")
        self.tab.pump(1.0)
        self.assertTrue(self.locus().startswith("chrI:14"), self.locus())
        self.assertEqual(self.tab.requests, [self.url])
        self.assertEqual(self.tab.console_errors, [])

    def test_columns_sort_both_ways(self):
        column = ("Array.from(document.querySelectorAll('#origin-table tbody tr'))"
                  ".map(function(r){return Number(r.cells[5].textContent);})")
        header = "#origin-table thead th:nth-child(6) button"
        self.tab.click(header)
        values = self.tab.evaluate(column)
        self.assertEqual(values, sorted(values))
        self.assertLess(values[0], values[-1])
        self.tab.click(header)
        self.assertEqual(self.tab.evaluate(column), sorted(values, reverse=True))
        # Region sorts in genome order, not as text ("chrI:1,001" before "chrI:201").
        self.tab.click("#origin-table thead th:nth-child(3) button")
        starts = self.tab.evaluate("Array.from(document.querySelectorAll('#origin-table tbody "
                                   "tr')).map(function(r){return Number(r.cells[2].textContent"
                                   ".split(':')[1].split('-')[0].replace(/,/g,''));})")
        self.assertEqual(starts, sorted(starts))

    def test_each_call_shows_its_acs_in_the_table_and_on_click(self):
        summary = json.loads(Path(EXAMPLE).with_suffix(".json").read_text())
        by_name = {f"ori_{g['rank']}": g for g in summary["regions"]}

        def acs(g):
            if "acs_strand" not in g:
                return ""
            return f"{g['chrom']}:{g['acs_start'] + 1:,}-{g['acs_end']:,} ({g['acs_strand']})"

        headers = self.tab.evaluate("Array.from(document.querySelectorAll('#origin-table "
                                    "thead th')).map(function(h){return h.textContent;})")
        column = headers.index("ACS")
        cells = self.tab.evaluate("Array.from(document.querySelectorAll('#origin-table tbody "
                                  "tr')).map(function(r){return [r.cells[1].textContent, "
                                  f"r.cells[{column}].textContent];}})")
        self.assertEqual(len(cells), len(by_name))
        self.assertTrue(any(text for _, text in cells))
        for name, text in cells:
            self.assertEqual(text, acs(by_name[name]), name)
        top = by_name["ori_1"]
        self.search("ori_1")
        self.tab.pump(1.0)
        text = self.click_feature("Called origins", top["start"], top["end"])
        self.assertIn("Best ACS match", text)
        self.assertIn(acs(top), text)

    def test_known_origin_shows_name_and_status_on_click(self):
        self.search("ARS108")
        self.tab.pump(1.0)
        text = self.click_feature("Known origins", 146701, 147689)
        self.assertIn("ARS108", text)
        self.assertIn("Confirmed", text)

    def test_passes_the_guide_checks(self):
        self.assertEqual(check_docs_page.static_problems(EXAMPLE), [])
        self.assertEqual(check_docs_page.render_problems(
            EXAMPLE, self.tab.chromium, widths=((1366, 768), (1024, 768), (500, 800))), [])


class HostileNames(PageTest):
    """A known origin whose name and status are markup, in a file and a species whose names
    are markup: shown as text, never run."""

    NAME = "<img src=x onerror=\"document.title='hacked'\">ARS<b>1</b>"
    # igv.js writes track names as HTML; the known file's name becomes one.
    KNOWN_FILE = "<img src=x onerror=\"document.title='hacked'\">.bed"

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="tandrel-report-browser-")
        w = Path(cls.work.name)
        (w / "toy.json").write_text(json.dumps({
            "program": "tandrel", "version": "0", "command": ["tandrel", "scan"],
            "species": "<img src=x onerror=\"document.title='hacked'\">",
            "species_index": 2, "model": "sequence", "model_summary": "<i>model</i>", "warning": "<script>document.title='hacked'</script>",
            "window": 300, "step": 50, "threshold": 0.5, "min_distance": 1000,
            "started": "2026-12-20T09:00:00Z", "seconds": 1, "inputs": ["toy.fa"],
            "chromosomes": [{"name": "chrA", "length": 20000, "windows_scored": 394,
                             "windows_skipped": 0, "regions": 1, "bases_called": 1000}],
            "totals": {}}))
        with open(w / "toy.bedgraph", "w") as f:
            for start in range(125, 19826, 50):
                f.write(f"chrA\t{start}\t{start + 50}\t{0.9 if 9000 <= start < 10000 else 0.1}\n")
        (w / "toy.bed").write_text("chrA\t9000\t10000\tori_1\t900\t.\t0.9000\t500\n")
        (w / cls.KNOWN_FILE).write_text(f"chrA\t9200\t9800\t{cls.NAME}\t{cls.NAME}\n")
        subprocess.run([TANDREL, "report", str(w / "toy"), "--known", str(w / cls.KNOWN_FILE)],
                       check=True)
        cls.page = w / "toy.html"

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_markup_stays_text(self):
        self.tab.pump(0.5)
        self.assertNotEqual(self.tab.evaluate("document.title"), "hacked")
        self.assertEqual(self.tab.evaluate("document.querySelectorAll('main img, main b, "
                                           "header i, header script').length"), 0)
        # Nor inside igv.js's own elements (in shadow roots): the track labels show the
        # file's name as text.
        self.assertEqual(self.tab.evaluate(
            "(function(){var n=0; (function walk(root){root.querySelectorAll('*')"
            ".forEach(function(e){if(e.tagName==='IMG' && e.getAttribute('src')==='x') n++;"
            " if(e.shadowRoot) walk(e.shadowRoot);});})(document); return n;})()"), 0)
        names = self.tab.evaluate("window.tandrelReport.browser.trackViews.map("
                                  "function(t){return t.track.name || '';})")
        self.assertIn("Known origins (&lt;img src=x", " ".join(names))
        self.assertIn(self.NAME, self.tab.evaluate("document.getElementById('origin-table')"
                                                   ".textContent"))
        popover = self.click_feature("Known origins", 9200, 9800)
        self.assertIn("&lt;img src=x", popover)
        self.assertNotIn("<img", popover)
        self.assertNotEqual(self.tab.evaluate("document.title"), "hacked")
        self.assertEqual(self.tab.console_errors, [])
        self.assertEqual(self.tab.requests, [self.url])


class ExplainedCalls(PageTest):
    """Calls that name the features that raised them: in their column of the table (sorted by
    the largest contribution) and in the popup of the region."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="tandrel-report-browser-")
        w = Path(cls.work.name)
        regions = [
            {"rank": 1, "chrom": "chrA", "start": 9000, "end": 10000, "peak": 0.9,
             "top_features": [{"name": "pwm_best", "contribution": 2.5},
                              {"name": "b_at", "contribution": 0.125}]},
            {"rank": 2, "chrom": "chrA", "start": 14000, "end": 14500, "peak": 0.7,
             "top_features": [{"name": "window_at", "contribution": 3.0}]},
            {"rank": 3, "chrom": "chrA", "start": 17000, "end": 17300, "peak": 0.6,
             "top_features": []}]
        (w / "toy.json").write_text(json.dumps({
            "program": "tandrel", "version": "0", "command": ["tandrel", "scan"],
            "species": "Saccharomyces cerevisiae", "species_index": 2, "model": "sequence",
            "model_summary": "trees", "warning": "", "window": 300, "step": 50,
            "threshold": 0.5, "min_distance": 1000, "started": "2026-12-20T09:00:00Z",
            "seconds": 1, "inputs": ["toy.fa"],
            "chromosomes": [{"name": "chrA", "length": 20000, "windows_scored": 394,
                             "windows_skipped": 0, "regions": 3, "bases_called": 1800}],
            "regions": regions, "top_feature_contributions": "log-odds of the trees",
            "totals": {}}))
        with open(w / "toy.bedgraph", "w") as f:
            for start in range(125, 19826, 50):
                f.write(f"chrA\t{start}\t{start + 50}\t0.1\n")
        (w / "toy.bed").write_text("chrA\t9000\t10000\tori_1\t900\t.\t0.9000\t500\n"
                                   "chrA\t14000\t14500\tori_2\t700\t.\t0.7000\t250\n"
                                   "chrA\t17000\t17300\tori_3\t600\t.\t0.6000\t150\n")
        subprocess.run([TANDREL, "report", str(w / "toy")], check=True)
        cls.page = w / "toy.html"

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def column(self, header):
        headers = self.tab.evaluate("Array.from(document.querySelectorAll('#origin-table "
                                    "thead th')).map(function(h){return h.textContent;})")
        k = headers.index(header)
        return k, self.tab.evaluate("Array.from(document.querySelectorAll('#origin-table "
                                    "tbody tr')).map(function(r){return [r.cells[1]"
                                    f".textContent, r.cells[{k}].textContent];}})")

    def test_each_call_shows_what_raised_it_in_the_table_and_on_click(self):
        k, cells = self.column("Raised by")
        self.assertEqual(cells, [["ori_1", "pwm_best +2.500, b_at +0.125"],
                                 ["ori_2", "window_at +3.000"], ["ori_3", ""]])
        # Sorted by the largest contribution: ori_2 (3.0) before ori_1 (2.5), descending.
        self.tab.click(f"#origin-table thead th:nth-child({k + 1}) button")
        self.tab.click(f"#origin-table thead th:nth-child({k + 1}) button")
        self.tab.pump(0.3)
        order = [name for name, _ in self.column("Raised by")[1]]
        self.assertEqual(order, ["ori_2", "ori_1", "ori_3"])
        text = self.click_feature("Called origins", 9000, 10000)
        self.assertIn("Raised by", text)
        self.assertIn("pwm_best +2.500, b_at +0.125", text)
        self.assertIn("log-odds of the trees",
                      self.tab.evaluate("document.querySelector('header').textContent"))
        self.assertEqual(self.tab.console_errors, [])


class ManyRegions(PageTest):
    """More called regions than one page of the table holds: the pages, sorting over all of
    them, rows of a later page, and the score track read where the view is."""

    COUNT = 1234

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="tandrel-report-browser-")
        w = Path(cls.work.name)
        length = 200 * cls.COUNT + 1000
        (w / "many.json").write_text(json.dumps({
            "program": "tandrel", "version": "0", "command": ["tandrel", "scan"],
            "species": "Saccharomyces cerevisiae", "species_index": 2, "model": "sequence",
            "model_summary": "", "warning": "", "window": 300, "step": 50, "threshold": 0.5,
            "min_distance": 1000, "started": "", "seconds": 1, "inputs": [],
            "chromosomes": [{"name": "chrA", "length": length,
                             "windows_scored": (length - 300) // 50 + 1, "windows_skipped": 0,
                             "regions": cls.COUNT, "bases_called": 0}],
            "totals": {}}))
        # The score is the window's start in ten-thousandths of the chromosome: each interval
        # tells where it is.
        with open(w / "many.bedgraph", "w") as f:
            for start in range(125, length - 175, 50):
                f.write(f"chrA\t{start}\t{start + 50}\t{start / length:.4f}\n")
        # Region k (rank k + 1) has a length that does not follow its rank.
        with open(w / "many.bed", "w") as f:
            for k in range(cls.COUNT):
                start, size = 200 * k + 500, 50 + (k * 37) % 100
                f.write(f"chrA\t{start}\t{start + size}\tori_{k + 1}\t900\t.\t0.9000\t10\n")
        subprocess.run([TANDREL, "report", str(w / "many")], check=True)
        cls.page = w / "many.html"
        cls.length = length

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def column(self, n):
        return self.tab.evaluate("Array.from(document.querySelectorAll('#origin-table tbody tr'))"
                                 f".map(r => r.cells[{n}].textContent)")

    def pager(self):
        return self.tab.evaluate("document.querySelector('.pager span').textContent")

    def test_pages_hold_every_region_once_in_rank_order(self):
        ranks = []
        self.assertEqual(self.pager(), "Rows 1–500 of 1,234")
        for page in range(3):
            ranks += [int(r) for r in self.column(0)]
            if page < 2:
                self.tab.click(".pager button:last-child")
        self.assertEqual(ranks, list(range(1, self.COUNT + 1)))
        self.assertEqual(self.pager(), "Rows 1,001–1,234 of 1,234")
        self.assertTrue(self.tab.evaluate("document.querySelector('.pager button:last-child')"
                                          ".disabled"))
        self.tab.click(".pager button:first-child")
        self.assertEqual(self.column(0)[0], "501")

    def test_sorting_orders_all_pages_and_starts_at_the_first(self):
        self.tab.click(".pager button:last-child")
        self.tab.click("#origin-table thead th:nth-child(4) button")
        self.assertEqual(self.pager(), "Rows 1–500 of 1,234")
        lengths = [int(x) for x in self.column(3)]
        self.tab.click(".pager button:last-child")
        lengths += [int(x) for x in self.column(3)]
        everything = sorted(50 + (k * 37) % 100 for k in range(self.COUNT))
        self.assertEqual(lengths, everything[:1000])

    def test_a_row_of_a_later_page_moves_the_view(self):
        self.tab.click(".pager button:last-child")
        self.tab.click("#origin-table tbody tr:nth-child(2)")
        expected = self.tab.evaluate(
            "document.querySelector('#origin-table tbody tr:nth-child(2)').dataset.locus")
        self.wait_for_locus(normal_locus(expected))

    def test_score_track_gives_the_intervals_in_view(self):
        got = self.tab.evaluate(
            "(async function(){var b=window.tandrelReport.browser;"
            "var t=b.findTracks(t => t.type === 'wig')[0];"
            "var f=await t.featureSource.getFeatures({chr:'chrA', start:100000, end:100120});"
            "return f.map(x => [x.start, x.end, x.value]);})()")
        # The intervals overlapping [100000, 100120): the one holding 100000 and the next two.
        self.assertEqual([g[:2] for g in got], [[99975, 100025], [100025, 100075],
                                                [100075, 100125]])
        for start, _, value in got:
            self.assertAlmostEqual(value, float(f"{start / self.length:.4f}"), places=9)
        self.assertEqual(self.tab.evaluate(
            "window.tandrelReport.browser.findTracks(t => t.type === 'wig')[0].featureSource"
            ".getFeatures({chr:'chrB', start:0, end:100}).then(f => f.length)"), 0)
        self.assertEqual(self.tab.console_errors, [])


class NothingCalled(PageTest):
    """A scan that called no region (a high threshold): the view opens on the whole first
    chromosome, still without a request."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="tandrel-report-browser-")
        w = Path(cls.work.name)
        (w / "none.json").write_text(json.dumps({
            "program": "tandrel", "version": "0", "command": ["tandrel", "scan"],
            "species": "Saccharomyces cerevisiae", "species_index": 2, "model": "sequence",
            "model_summary": "", "warning": "", "window": 300, "step": 50, "threshold": 0.99,
            "min_distance": 1000, "started": "", "seconds": 1, "inputs": [],
            "chromosomes": [{"name": "chrA", "length": 5000, "windows_scored": 94,
                             "windows_skipped": 0, "regions": 0, "bases_called": 0}],
            "totals": {}}))
        (w / "none.bedgraph").write_text("".join(f"chrA\t{s}\t{s + 50}\t0.1000\n"
                                                 for s in range(125, 4826, 50)))
        (w / "none.bed").write_text("")
        subprocess.run([TANDREL, "report", str(w / "none")], check=True)
        cls.page = w / "none.html"

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_opens_on_the_first_chromosome(self):
        self.tab.pump(0.5)
        self.assertEqual(self.locus(), "chrA:1-5000")
        self.assertEqual(self.tab.evaluate("document.querySelectorAll('#origin-table tbody "
                                           "tr').length"), 0)
        self.assertEqual(self.tab.requests, [self.url])
        self.assertEqual(self.tab.console_errors, [])


if __name__ == "__main__":
    if chromium_devtools.find_chromium() is None:
        print("chromium is not installed (Debian package 'chromium'): browser tests skipped")
        sys.exit(77)
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        TANDREL = sys.argv.pop(1)
    else:
        TANDREL = os.environ.get("TANDREL_TOOL", str(ROOT / "build" / "bin" / "tandrel"))
    unittest.main()
