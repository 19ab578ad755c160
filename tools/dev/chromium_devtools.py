"""Drives Debian's headless Chromium over the DevTools protocol, through a pipe.

Used to test the origin map pages (load, network, console, clicks) and to take the guide's
screenshots. Standard library only: the protocol runs over file descriptors 3 and 4
(--remote-debugging-pipe), one JSON message per NUL-terminated record, so no WebSocket
client is needed. Run with Debian's /usr/bin/python3.

    with Page(width=1280, height=900) as page:
        page.open("file:///.../map.html")
        page.wait_for("window.tandrelReport && window.tandrelReport.ready", 60)
        page.screenshot("map.png")
        print(page.requests, page.console_errors)
"""

import base64
import json
import os
import select
import shutil
import subprocess
import tempfile
import time


def find_chromium():
    """The Chromium program, or None when it is not installed."""
    for name in ("chromium", "chromium-browser"):
        found = shutil.which(name)
        if found:
            return found
    return "/usr/bin/chromium" if os.access("/usr/bin/chromium", os.X_OK) else None


def headless_args(chromium, profile, width, height):
    """The command line of a private headless Chromium: no first-run work, no network of its
    own, the profile in `profile`, a window of `width` x `height`; without the sandbox for
    root, which Chromium refuses to run it under."""
    args = [
        chromium, "--headless", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--disable-extensions", "--mute-audio", "--hide-scrollbars",
        f"--user-data-dir={profile}", f"--window-size={width},{height}",
    ]
    if os.geteuid() == 0:
        args.append("--no-sandbox")
    return args


def private_env(work):
    """The environment of such a Chromium: home, configuration and cache in `work`."""
    return dict(os.environ, HOME=work, XDG_CONFIG_HOME=work, XDG_CACHE_HOME=work)


class DevToolsError(RuntimeError):
    pass


class Page:
    """One tab of a private headless Chromium; everything it requests and reports is kept.

    requests: every URL the tab asked for; failed: (url, reason) of loads that failed;
    console_errors: console.error calls, uncaught exceptions and browser log errors.
    """

    def __init__(self, width=1280, height=900, chromium=None, timeout=60):
        self.chromium = chromium or find_chromium()
        if not self.chromium:
            raise DevToolsError("chromium is not installed")
        self.width, self.height, self.timeout = width, height, timeout
        self.requests, self.failed, self.console_errors = [], [], []
        self._events = []
        self._next_id = 0
        self._buffer = b""

    def __enter__(self):
        self._work = tempfile.TemporaryDirectory(prefix="tandrel-chromium-")
        work = self._work.name
        to_browser_r, self._to_browser = os.pipe()
        self._from_browser, from_browser_w = os.pipe()
        args = headless_args(self.chromium, f"{work}/profile", self.width, self.height) + [
            "--remote-debugging-pipe"]
        env = private_env(work)

        def child_fds():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        self._process = subprocess.Popen(args + ["about:blank"], stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                         pass_fds=(3, 4, to_browser_r, from_browser_w),
                                         preexec_fn=child_fds, env=env)
        os.close(to_browser_r)
        os.close(from_browser_w)
        target = self._call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self._session = self._call("Target.attachToTarget",
                                   {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Page", "Runtime", "Network", "Log"):
            self.call(f"{domain}.enable")
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": self.width, "height": self.height, "deviceScaleFactor": 1,
                   "mobile": False})
        return self

    def __exit__(self, *exc):
        try:
            self._call("Browser.close", timeout=10)
        except (DevToolsError, OSError):
            pass
        try:
            self._process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()
        os.close(self._to_browser)
        os.close(self._from_browser)
        self._work.cleanup()
        return False

    # The protocol -----------------------------------------------------------------------

    def call(self, method, params=None, timeout=None):
        """A command to the tab; returns its result or raises DevToolsError."""
        return self._call(method, params, timeout, self._session)

    def _call(self, method, params=None, timeout=None, session=None):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + (timeout or self.timeout)
        while True:
            reply = self._receive(deadline)
            if reply is None:
                raise DevToolsError(f"{method}: no answer from Chromium")
            if reply.get("id") == self._next_id:
                if "error" in reply:
                    raise DevToolsError(f"{method}: {reply['error'].get('message')}")
                return reply.get("result", {})
            self._event(reply)

    def _receive(self, deadline):
        while b"\0" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self._from_browser], [], [], left)
            if not ready:
                return None
            chunk = os.read(self._from_browser, 1 << 20)
            if not chunk:
                raise DevToolsError("Chromium closed the connection")
            self._buffer += chunk
        record, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(record)

    def _event(self, message):
        method, params = message.get("method"), message.get("params", {})
        if method == "Network.requestWillBeSent":
            self.requests.append(params["request"]["url"])
        elif method == "Network.loadingFailed":
            self.failed.append((params.get("requestId"), params.get("errorText")))
        elif method == "Runtime.exceptionThrown":
            d = params["exceptionDetails"]
            text = d.get("exception", {}).get("description") or d.get("text")
            self.console_errors.append(f"uncaught: {text}")
        elif method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
            args = [a.get("value", a.get("description", "")) for a in params.get("args", [])]
            self.console_errors.append("console.error: " + " ".join(map(str, args)))
        elif method == "Log.entryAdded" and params["entry"].get("level") == "error":
            e = params["entry"]
            self.console_errors.append(f"log: {e.get('text')} {e.get('url', '')}".strip())
        self._events.append(method)

    def pump(self, seconds):
        """Takes in events for `seconds`."""
        deadline = time.monotonic() + seconds
        while True:
            message = self._receive(deadline)
            if message is None:
                return
            self._event(message)

    # What the tests use -----------------------------------------------------------------

    def open(self, url):
        """Navigates and waits for the load event."""
        self._events.clear()
        self.call("Page.navigate", {"url": url})
        deadline = time.monotonic() + self.timeout
        while "Page.loadEventFired" not in self._events:
            message = self._receive(deadline)
            if message is None:
                raise DevToolsError(f"{url} did not finish loading")
            self._event(message)

    def evaluate(self, expression):
        """The value of a JavaScript expression (awaited when it is a promise)."""
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True})
        if "exceptionDetails" in result:
            d = result["exceptionDetails"]
            raise DevToolsError(
                f"{expression}: {d.get('exception', {}).get('description') or d.get('text')}")
        return result["result"].get("value")

    def wait_for(self, expression, seconds):
        """Polls until the expression is truthy; returns its value or raises DevToolsError."""
        deadline = time.monotonic() + seconds
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.monotonic() > deadline:
                raise DevToolsError(f"still false after {seconds} s: {expression}")
            self.pump(0.2)

    def click(self, selector):
        """A real mouse click at the centre of the first element the CSS selector finds."""
        box = self.evaluate(
            "(function(){var e=document.querySelector(%s); if(!e) return null;"
            "e.scrollIntoView({block:'center'}); var r=e.getBoundingClientRect();"
            "return [r.left+r.width/2, r.top+r.height/2];})()" % json.dumps(selector))
        if not box:
            raise DevToolsError(f"nothing matches {selector}")
        self.click_at(box[0], box[1])

    def click_at(self, x, y):
        """The mouse moves to (x, y) in the viewport, with no button held, and clicks."""
        self.call("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x, "y": y,
                                               "button": "none"})
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y,
                                                   "button": "left", "clickCount": 1})

    def screenshot(self, path=None, clip=None):
        """PNG bytes of the viewport (or of clip = {x, y, width, height}); saved to path."""
        params = {"format": "png"}
        if clip:
            params["clip"] = dict(clip, scale=1)
        data = base64.b64decode(self.call("Page.captureScreenshot", params)["data"])
        if path:
            with open(path, "wb") as f:
                f.write(data)
        return data
