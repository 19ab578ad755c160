"""Renders the validation reports docs/validation/*.md as HTML pages beside them.

    /usr/bin/python3 tools/docs/make_validation_pages.py [--check]

The guide links the HTML, which a browser shows as a page, not the Markdown text the model
builds write. Each page takes its title from its first heading, uses the guide's style sheet
and links the other reports' pages instead of their Markdown. With --check, nothing is
written: the exit status is 1 and the stale pages are named when a page differs from what
its Markdown gives now (the test of the docs runs this). Needs Debian's python3-markdown;
exits 77 (a test's skip code) without it.
"""

import argparse
import html
import re
import sys
from pathlib import Path

try:
    import markdown
except ImportError:
    print("python3-markdown is not installed (apt-get install python3-markdown)",
          file=sys.stderr)
    sys.exit(77)

ROOT = Path(__file__).resolve().parents[2]
FOLDER = ROOT / "docs" / "validation"


def page(source):
    """The HTML page of one Markdown report."""
    text = source.read_text(encoding="utf-8")
    heading = re.search(r"^# (.+)$", text, re.M)
    title = heading.group(1).strip() if heading else source.stem
    body = markdown.markdown(text, extensions=["tables", "fenced_code"], output_format="html")
    # Links between the reports go to their pages.
    body = re.sub(r'href="([A-Za-z0-9_./-]+)\.md(#[^"]*)?"',
                  lambda m: 'href="%s.html%s"' % (m.group(1), m.group(2) or ""), body)
    return ("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<title>%s</title>\n<link rel=\"stylesheet\" href=\"../style.css\">\n</head>\n"
            "<body>\n<main class=\"report\">\n<p><a href=\"../index.html\">Tandrel guide</a> &middot; "
            "written from <a href=\"%s\">%s</a> by tools/docs/make_validation_pages.py</p>\n"
            "%s\n</main>\n</body>\n</html>\n"
            % (html.escape(title), source.name, source.name, body))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--check", action="store_true",
                        help="write nothing; fail naming the pages that are stale")
    args = parser.parse_args()
    stale = []
    for source in sorted(FOLDER.glob("*.md")):
        target = source.with_suffix(".html")
        fresh = page(source)
        if args.check:
            if not target.is_file() or target.read_text(encoding="utf-8") != fresh:
                stale.append(target.relative_to(ROOT))
        else:
            target.write_text(fresh, encoding="utf-8")
            print(target.relative_to(ROOT))
    if stale:
        print("stale (run /usr/bin/python3 tools/docs/make_validation_pages.py): "
              + ", ".join(map(str, stale)), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
