"""Checks the documentation page docs/index.html that the window's "Visit us" opens.

Two checks, each a command:

  check_docs_page.py static PAGE   every local link and resource exists, nothing loads from
                                   the network, ids are unique, images have alt text, and
                                   every quoted figure equals its source (below)
  check_docs_page.py render PAGE   headless Chromium loads the page: every image decodes
                                   (naturalWidth > 0), no resource fails to load, the
                                   stylesheet applies and nothing overflows the page's width

Each prints the problems it finds and exits 1 when there are any. `render` exits 77 (the
test's skip code) when Chromium is not installed.

Quoted figures: an element such as
    <td data-source="../package/models/s_cerevisiae.json" data-key="threshold">0.458</td>
must show the value at that key of that JSON file (relative to the page), rounded to the
decimals it shows. Keys are paths of object keys and list entries separated by "/"; a list
entry is chosen by its "name" or by its index. After a model is retrained,

  check_docs_page.py update-figures PAGE

rewrites every such text from its source, keeping the number of decimals.

Run with Debian's /usr/bin/python3; standard library only.
"""

import html.parser
import json
import re
import subprocess
import sys
import tempfile
import urllib.parse
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
from dev.chromium_devtools import find_chromium, headless_args, private_env  # noqa: E402

SKIP = 77

# Elements whose attribute makes the browser fetch something while rendering the page.
_RESOURCE_ATTRIBUTES = {
    ("img", "src"),
    ("img", "srcset"),
    ("script", "src"),
    ("iframe", "src"),
    ("embed", "src"),
    ("object", "data"),
    ("source", "src"),
    ("source", "srcset"),
    ("video", "src"),
    ("video", "poster"),
    ("audio", "src"),
    ("track", "src"),
    ("input", "src"),
}
# <link rel=...> values that fetch (a plain rel="help" or "license" does not).
_FETCHING_RELS = {"stylesheet", "icon", "preload", "prefetch", "modulepreload", "manifest"}

_CSS_URL = re.compile(r"""url\(\s*(['"]?)(.*?)\1\s*\)|@import\s+(['"])(.*?)\3""", re.I)


class _PageParser(html.parser.HTMLParser):
    """Collects every address, id and image of one HTML document."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.references = []  # (line, tag, attribute, address, fetched while rendering)
        self.ids = []  # (line, id)
        self.images_without_alt = []  # (line, src)
        self.style_texts = []  # (line, css text) from <style> and style="..."
        self.bases = []
        self.figures = []  # (line, source, key, shown text)
        self._in_style = False
        self._figure = None  # [line, source, key, tag, depth, text] while inside one

    def handle_starttag(self, tag, attrs):
        line = self.getpos()[0]
        a = {k: (v or "") for k, v in attrs}
        if "id" in a:
            self.ids.append((line, a["id"]))
        if "style" in a:
            self.style_texts.append((line, a["style"]))
        if tag == "base":
            self.bases.append(line)
        if tag == "style":
            self._in_style = True
        if self._figure is not None and tag == self._figure[3]:
            self._figure[4] += 1
        if "data-key" in a or "data-source" in a:
            self._figure = [line, a.get("data-source", ""), a.get("data-key", ""), tag, 1, ""]
        if tag == "img" and not a.get("alt", "").strip():
            self.images_without_alt.append((line, a.get("src", "")))
        for name, value in a.items():
            if name in ("srcset",):
                for candidate in value.split(","):
                    if candidate.strip():
                        address = candidate.split()[0]
                        self.references.append((line, tag, name, address, True))
            elif (tag, name) in _RESOURCE_ATTRIBUTES:
                self.references.append((line, tag, name, value, True))
            elif tag == "link" and name == "href":
                fetched = bool(_FETCHING_RELS & set(a.get("rel", "").lower().split()))
                self.references.append((line, tag, name, value, fetched))
            elif name == "href" and tag in ("a", "area"):
                self.references.append((line, tag, name, value, False))

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)

    def handle_endtag(self, tag):
        if tag == "style":
            self._in_style = False
        if self._figure is not None and tag == self._figure[3]:
            self._figure[4] -= 1
            if self._figure[4] == 0:
                line, source, key, _, _, text = self._figure
                self.figures.append((line, source, key, text.strip()))
                self._figure = None

    def handle_data(self, data):
        if self._in_style:
            self.style_texts.append((self.getpos()[0], data))
        if self._figure is not None:
            self._figure[5] += data


def _parse(path):
    parser = _PageParser()
    parser.feed(path.read_text(encoding="utf-8"))
    parser.close()
    return parser


def _css_addresses(text):
    for m in _CSS_URL.finditer(text):
        address = m.group(2) if m.group(2) is not None else m.group(4)
        if address and not address.startswith("data:"):
            yield address


def _check_address(where, address, fetched, base_dir, page, page_ids, problems):
    """One address found at `where` (text for the message), resolved against base_dir."""
    parts = urllib.parse.urlsplit(address)
    scheme = parts.scheme.lower()
    if scheme in ("mailto", "tel", "data"):
        return
    if scheme == "javascript":
        problems.append(f"{where}: script address {address!r}")
        return
    if scheme in ("http", "https", "ftp") or parts.netloc:
        if fetched:
            problems.append(f"{where}: loads {address!r} from the network (the page must "
                            "work offline)")
        return  # an outgoing link for the reader to follow
    if scheme or address.startswith("/"):
        problems.append(f"{where}: absolute address {address!r} breaks when the program is "
                        "installed elsewhere; use a relative one")
        return
    if not parts.path:  # "#anchor" within the same page
        if parts.fragment and parts.fragment not in page_ids:
            problems.append(f"{where}: no element with id {parts.fragment!r} in {page.name}")
        return
    target = (base_dir / urllib.parse.unquote(parts.path)).resolve()
    if not target.exists():
        problems.append(f"{where}: {address!r} does not exist ({target})")
        return
    if target.is_dir():
        target = target / "index.html"
        if not target.is_file():
            problems.append(f"{where}: {address!r} is a folder without index.html")
            return
    if fetched and target.stat().st_size == 0:
        problems.append(f"{where}: {address!r} is an empty file")
    if parts.fragment and target.suffix.lower() in (".html", ".htm"):
        target_ids = {i for _, i in _parse(target).ids}
        if parts.fragment not in target_ids:
            problems.append(f"{where}: no element with id {parts.fragment!r} in {target.name}")


def lookup(document, key):
    """The value at `key` ("a/b/name-or-index/c") of a parsed JSON document."""
    value = document
    for part in key.split("/"):
        if isinstance(value, dict) and part in value:
            value = value[part]
        elif isinstance(value, list):
            named = [v for v in value if isinstance(v, dict) and v.get("name") == part]
            if len(named) == 1:
                value = named[0]
            elif part.isdigit() and int(part) < len(value):
                value = value[int(part)]
            else:
                raise KeyError(part)
        else:
            raise KeyError(part)
    return value


def figure_text(value, shown):
    """`value` written as the page writes it: a number with as many decimals as `shown`."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        return str(value)
    decimals = len(shown.split(".", 1)[1]) if "." in shown else 0
    if isinstance(value, int) and decimals == 0:
        return str(value)
    return f"{value:.{decimals}f}"


def _json(path, cache):
    if path not in cache:
        cache[path] = json.loads(path.read_text(encoding="utf-8"))
    return cache[path]


def figure_problems(page, parser=None):
    """Quoted figures that differ from their source, as messages."""
    page = Path(page).resolve()
    parser = parser or _parse(page)
    problems, cache = [], {}
    for line, source, key, shown in parser.figures:
        where = f"{page.name}:{line}: figure {key!r}"
        if not source or not key:
            problems.append(f"{where}: needs both data-source and data-key")
            continue
        path = (page.parent / urllib.parse.unquote(source)).resolve()
        try:
            value = lookup(_json(path, cache), key)
        except OSError as e:
            problems.append(f"{where}: cannot read {source}: {e.strerror or e}")
            continue
        except ValueError as e:
            problems.append(f"{where}: {source} is not JSON: {e}")
            continue
        except KeyError as e:
            problems.append(f"{where}: {source} has no entry {e.args[0]!r}")
            continue
        if figure_text(value, shown) != shown:
            problems.append(f"{where}: the page shows {shown!r}, {source} holds {value!r} "
                            f"({figure_text(value, shown)}); run check_docs_page.py "
                            "update-figures after retraining")
    return problems


_SIMPLE_ELEMENT = re.compile(r"(<(\w+)\b([^>]*)>)([^<]*)(</\2>)")
_ATTRIBUTE = re.compile(r"""\b(data-source|data-key)\s*=\s*"([^"]*)\"""")


def update_figures(page):
    """Rewrites every quoted figure from its source; returns the number changed."""
    page = Path(page).resolve()
    text = page.read_text(encoding="utf-8")
    cache, changed = {}, 0

    def replace(m):
        nonlocal changed
        attributes = {k: html.unescape(v) for k, v in _ATTRIBUTE.findall(m.group(3))}
        if len(attributes) < 2:
            return m.group(0)
        path = (page.parent / urllib.parse.unquote(attributes["data-source"])).resolve()
        try:
            value = lookup(_json(path, cache), attributes["data-key"])
        except (OSError, ValueError, KeyError):
            return m.group(0)  # the static check names it
        shown = m.group(4).strip()
        new = figure_text(value, shown)
        if new == shown:
            return m.group(0)
        changed += 1
        return m.group(1) + html.escape(new, quote=False) + m.group(5)

    new_text = _SIMPLE_ELEMENT.sub(replace, text)
    if changed:
        tmp = page.with_name(page.name + ".tmp")
        tmp.write_text(new_text, encoding="utf-8")
        tmp.replace(page)
    return changed


def static_problems(page):
    """Problems found by reading the page and its stylesheets, as messages."""
    page = Path(page).resolve()
    parser = _parse(page)
    problems = []
    ids = [i for _, i in parser.ids]
    for line, i in parser.ids:
        if ids.count(i) > 1:
            problems.append(f"{page.name}:{line}: id {i!r} is used {ids.count(i)} times")
    page_ids = set(ids)
    if parser.bases:
        problems.append(f"{page.name}:{parser.bases[0]}: <base> changes where relative "
                        "addresses point")
    for line, src in parser.images_without_alt:
        problems.append(f"{page.name}:{line}: image {src!r} has no alt text")
    stylesheets = []
    for line, tag, attribute, address, fetched in parser.references:
        where = f"{page.name}:{line}: <{tag} {attribute}>"
        if not address.strip():
            problems.append(f"{where}: empty address")
            continue
        _check_address(where, address, fetched, page.parent, page, page_ids, problems)
        parts = urllib.parse.urlsplit(address)
        if tag == "link" and fetched and not parts.scheme and not parts.netloc and parts.path:
            css = page.parent / urllib.parse.unquote(parts.path)
            if css.suffix.lower() == ".css" and css.is_file():
                stylesheets.append(css)
    for line, text in parser.style_texts:
        for address in _css_addresses(text):
            _check_address(f"{page.name}:{line}: CSS url()", address, True, page.parent, page,
                           page_ids, problems)
    for css in stylesheets:
        text = css.read_text(encoding="utf-8")
        for address in _css_addresses(text):
            _check_address(f"{css.name}: url()", address, True, css.parent, page, page_ids,
                           problems)
    problems.extend(figure_problems(page, parser))
    return sorted(set(problems), key=problems.index)


# Injected into a copy of the page: records every resource that fails to load (error events
# do not bubble, but they pass window in the capture phase) ...
_EARLY_SCRIPT = """<script>
window.tandrelFailed = [];
window.addEventListener('error', function (e) {
  var t = e.target;
  if (t && t !== window) {
    window.tandrelFailed.push((t.tagName || '?') + ' ' + (t.src || t.href || ''));
  }
}, true);
</script>"""

# ... and, once everything has loaded, writes what it measured into the document, where
# --dump-dom shows it.
_LATE_SCRIPT = """<script>
window.addEventListener('load', function () {
  var r = {title: document.title, failed: window.tandrelFailed, images: [], hidden: []};
  document.querySelectorAll('img').forEach(function (im) {
    r.images.push({src: im.getAttribute('src'), complete: im.complete, width: im.naturalWidth,
                   height: im.naturalHeight});
  });
  document.querySelectorAll('h1, h2').forEach(function (h) {
    if (h.getBoundingClientRect().height <= 0) r.hidden.push(h.textContent.trim());
  });
  var main = document.querySelector('main') || document.body;
  r.mainMaxWidth = getComputedStyle(main).maxWidth;
  r.headings = document.querySelectorAll('h1, h2').length;
  r.textLength = document.body.innerText.length;
  r.viewportWidth = document.documentElement.clientWidth;
  r.scrollWidth = document.documentElement.scrollWidth;
  var wide = [];
  document.querySelectorAll('main *').forEach(function (el) {
    var b = el.getBoundingClientRect();
    if (b.right > r.viewportWidth + 1 && getComputedStyle(el).position !== 'fixed') {
      var inScroller = false;
      for (var p = el.parentElement; p && p !== document.body; p = p.parentElement) {
        var o = getComputedStyle(p).overflowX;
        if (o === 'auto' || o === 'scroll' || o === 'hidden') { inScroller = true; break; }
      }
      if (!inScroller) wide.push(el.tagName + (el.id ? '#' + el.id : ''));
    }
  });
  r.wide = wide.slice(0, 10);
  var out = document.createElement('pre');
  out.id = 'tandrel-docs-check';
  out.textContent = JSON.stringify(r);
  document.body.appendChild(out);
});
</script>"""

_RESULT = re.compile(r'<pre id="tandrel-docs-check">(.*?)</pre>', re.S)


def instrumented_copy(page, folder):
    """A copy of the page in `folder` whose relative addresses still point beside the page."""
    page = Path(page).resolve()
    text = page.read_text(encoding="utf-8")
    head = re.search(r"<head\b[^>]*>", text, re.I)
    end = text.lower().rfind("</body>")
    if not head or end < 0:
        raise ValueError(f"{page.name}: no <head> or no </body>")
    base = f'<base href="{page.parent.as_uri()}/">'
    text = (text[:head.end()] + base + _EARLY_SCRIPT + text[head.end():end] + _LATE_SCRIPT +
            text[end:])
    copy = Path(folder) / "checked_page.html"
    copy.write_text(text, encoding="utf-8")
    return copy


def run_chromium(chromium, page_url, width, height, work):
    """Headless Chromium run on page_url; its standard output is the DOM after loading."""
    profile = tempfile.mkdtemp(prefix="profile-", dir=work)
    args = headless_args(chromium, profile, width, height)
    env = private_env(work)
    result = subprocess.run(args + ["--dump-dom", page_url], capture_output=True, text=True,
                            timeout=120, env=env)
    if "--no-sandbox" not in args and "No usable sandbox" in result.stderr:
        # A container without user namespaces: the sandbox cannot start for anyone.
        result = subprocess.run(args + ["--no-sandbox", "--dump-dom", page_url],
                                capture_output=True, text=True, timeout=120, env=env)
    return result


def render_problems(page, chromium, widths=((1024, 768), (500, 800))):
    """Problems seen when headless Chromium renders the page at each window size."""
    page = Path(page).resolve()
    problems = []
    with tempfile.TemporaryDirectory(prefix="tandrel-docs-") as work:
        url = instrumented_copy(page, work).as_uri()
        for width, height in widths:
            at = f"{page.name} at {width} px"
            try:
                result = run_chromium(chromium, url, width, height, work)
            except subprocess.TimeoutExpired:
                problems.append(f"{at}: Chromium did not finish within 120 s")
                continue
            found = _RESULT.search(result.stdout)
            if not found:
                tail = "\n".join(result.stderr.strip().splitlines()[-5:])
                problems.append(f"{at}: the page did not finish loading (Chromium exit "
                                f"{result.returncode}):\n{tail}")
                continue
            r = json.loads(html.unescape(found.group(1)))
            problems.extend(_judge(at, r))
    return sorted(set(problems), key=problems.index)


def _judge(at, r):
    problems = []
    if not r["title"].strip():
        problems.append(f"{at}: the page has no title")
    if r["headings"] == 0 or r["textLength"] < 200:
        problems.append(f"{at}: almost nothing rendered ({r['headings']} headings, "
                        f"{r['textLength']} characters)")
    for h in r["hidden"]:
        problems.append(f"{at}: heading {h!r} is not displayed")
    for failed in r["failed"]:
        problems.append(f"{at}: failed to load: {failed}")
    for im in r["images"]:
        if not im["complete"] or im["width"] <= 0 or im["height"] <= 0:
            problems.append(f"{at}: image {im['src']!r} did not load or decode "
                            f"(naturalWidth {im['width']})")
    if r["mainMaxWidth"] in ("none", ""):
        problems.append(f"{at}: the stylesheet did not apply (the text column has no width)")
    if r["scrollWidth"] > r["viewportWidth"] + 1:
        problems.append(f"{at}: the page is {r['scrollWidth']} px wide in a "
                        f"{r['viewportWidth']} px window (too wide: {', '.join(r['wide'])})")
    return problems


def main(argv):
    if len(argv) != 3 or argv[1] not in ("static", "render", "update-figures"):
        print(__doc__, file=sys.stderr)
        return 2
    page = Path(argv[2])
    if not page.is_file():
        print(f"no page at {page}", file=sys.stderr)
        return 1
    if argv[1] == "update-figures":
        print(f"{page}: {update_figures(page)} figure(s) updated")
        return 0
    if argv[1] == "static":
        problems = static_problems(page)
    else:
        chromium = find_chromium()
        if not chromium:
            print("chromium is not installed (Debian package 'chromium'): render check "
                  "skipped")
            return SKIP
        problems = render_problems(page, chromium)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} problem(s) in {page}")
        return 1
    print(f"{page}: {argv[1]} check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
