"""The docs checks find the faults they exist for: run on a page that has one of each.

fixtures/faulty/index.html holds a missing page, image, anchor and CSS background, a file
named .png that is no image, a script from the network, an absolute path, a duplicate id, an
image without alt text, a table wider than any window and quoted figures that are stale or
have no source, beside links and figures that are fine.
"""

import shutil
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import check_docs_page  # noqa: E402

FAULTY = HERE / "fixtures" / "faulty" / "index.html"


def _matching(problems, *words):
    return [p for p in problems if all(w in p for w in words)]


class StaticCheck(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.problems = check_docs_page.static_problems(FAULTY)

    def test_each_fault_is_reported_once_with_its_line(self):
        cases = [
            ("index.html:16:", "'missing.html' does not exist"),
            ("index.html:21:", "'images/missing.png' does not exist"),
            ("index.html:15:", "no element with id 'nowhere'"),
            ("style.css", "'images/missing_background.png' does not exist"),
            ("index.html:8:", "cdn.example.org", "from the network"),
            ("index.html:18:", "'/etc/hostname'", "absolute"),
            ("index.html:13:", "id 'part' is used 2 times"),
            ("index.html:22:", "'images/good.png' has no alt text"),
            ("index.html:25:", "shows '0.700'", "holds 0.713215863573"),
            ("index.html:26:", "has no entry 'none'"),
            ("index.html:27:", "needs both data-source and data-key"),
        ]
        for words in cases:
            with self.subTest(fault=words[-1]):
                self.assertEqual(len(_matching(self.problems, *words)), 1, self.problems)

    def test_good_links_pass(self):
        # An existing image and file, a present anchor and an outgoing link are all fine;
        # a file that exists but is no image can only be caught by rendering.
        for words in (("'images/good.png'", "does not exist"), ("#top",),
                      ("'https://example.org/'",), ("not_an_image",), ("figures/random/auc",)):
            with self.subTest(link=words[0]):
                self.assertEqual(_matching(self.problems, *words), [])


class UpdateFigures(unittest.TestCase):
    def test_stale_figures_are_rewritten_with_their_decimals(self):
        with tempfile.TemporaryDirectory() as work:
            page = Path(work) / "index.html"
            shutil.copy(FAULTY, page)
            shutil.copy(FAULTY.parent / "figures.json", Path(work) / "figures.json")
            self.assertEqual(check_docs_page.update_figures(page), 1)
            text = page.read_text(encoding="utf-8")
            self.assertIn('data-key="figures/at-matched/auc">0.713</span> is stale', text)
            self.assertIn('data-key="figures/random/auc">0.896</span> is right', text)
            # Figures without a source are left for the static check to name.
            self.assertEqual(len(check_docs_page.figure_problems(page)), 2)
            self.assertEqual(check_docs_page.update_figures(page), 0)

    def test_figure_text_follows_the_shown_decimals(self):
        cases = [(0.713215863573, "0.700", "0.713"), (0.713215863573, "0.7", "0.7"),
                 (2050, "2050", "2050"), (0.458040599358, "0.46", "0.46"), (3, "3.0", "3.0"),
                 ("chrI", "chrII", "chrI")]
        for value, shown, expected in cases:
            with self.subTest(value=value, shown=shown):
                self.assertEqual(check_docs_page.figure_text(value, shown), expected)


@unittest.skipUnless(check_docs_page.find_chromium(), "chromium is not installed")
class RenderCheck(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.problems = check_docs_page.render_problems(FAULTY, check_docs_page.find_chromium(),
                                                       widths=((800, 600),))

    def test_images_that_do_not_decode_are_reported(self):
        for name in ("not_an_image.png", "missing.png"):
            with self.subTest(image=name):
                self.assertEqual(len(_matching(self.problems, name, "did not load or decode")),
                                 1, self.problems)
        self.assertEqual(_matching(self.problems, "good.png"), [])

    def test_a_page_wider_than_the_window_is_reported(self):
        self.assertEqual(len(_matching(self.problems, "px wide in a 800 px window")), 1,
                         self.problems)


if __name__ == "__main__":
    unittest.main()
