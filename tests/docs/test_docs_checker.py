"""The docs checks find the faults they exist for: run on a page that has one of each.

fixtures/faulty/index.html holds a missing page, image, anchor and CSS background, a file
named .png that is no image, a script from the network, an absolute path, a duplicate id, an
image without alt text and a table wider than any window, beside links that are fine.
"""

import sys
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
        ]
        for words in cases:
            with self.subTest(fault=words[-1]):
                self.assertEqual(len(_matching(self.problems, *words)), 1, self.problems)

    def test_good_links_pass(self):
        # An existing image and file, a present anchor and an outgoing link are all fine;
        # a file that exists but is no image can only be caught by rendering.
        for words in (("'images/good.png'", "does not exist"), ("#top",), ("'https://example.org/'",),
                      ("not_an_image",)):
            with self.subTest(link=words[0]):
                self.assertEqual(_matching(self.problems, *words), [])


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
