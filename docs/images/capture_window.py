"""Screenshots of the window for the documentation page, taken under a virtual X server.

    /usr/bin/python3 docs/images/capture_window.py BUILD/bin/tandrel-gui [OUT_DIR]

Starts Xvfb, runs the window in a temporary working folder that links to the project's
package/, presses "Load example", picks Saccharomyces cerevisiae, presses "Predict" and
saves two PNG files beside this script (or in OUT_DIR): window_example.png (the example
loaded) and window_result.png (the feature table, with the result box over the window).
Needs the Debian packages xvfb and libxtst6; the click positions are those of the window's
design layout (client area 877 x 700).

Standard library only: Xlib and XTest through ctypes, PNG written with zlib.
"""

import ctypes
import ctypes.util
import os
import struct
import subprocess
import sys
import tempfile
import time
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
PROJECT = HERE.parent.parent

# Button centres in client coordinates (position plus half the size, design scale).
LOAD_EXAMPLE = (531 + 67, 276 + 18)
PREDICT = (693 + 67, 276 + 18)
SPECIES_LIST = (48 + 141, 282 + 12)
INPUT_BOX = (48 + 390, 116 + 70)


class XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
        ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
        ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
        ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
    ]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int),
                ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long),
                ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class Display:
    """The few Xlib and XTest calls needed to find a window, click, type and capture."""

    def __init__(self, name):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.POINTER(XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                     ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                     ctypes.c_ulong, ctypes.c_int]
        self.x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                      ctypes.POINTER(ctypes.c_ulong),
                                      ctypes.POINTER(ctypes.c_ulong),
                                      ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                      ctypes.POINTER(ctypes.c_uint)]
        self.x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                                ctypes.POINTER(XWindowAttributes)]
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XStringToKeysym.restype = ctypes.c_ulong
        self.x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        for f in ("XTestFakeButtonEvent", "XTestFakeKeyEvent"):
            getattr(self.xtst, f).argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                              ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_int, ctypes.c_ulong]
        self.d = self.x.XOpenDisplay(name.encode())
        if not self.d:
            raise RuntimeError(f"cannot open display {name}")
        self.root = self.x.XDefaultRootWindow(self.d)

    def mapped_windows(self):
        """(x, y, width, height) of every mapped top-level window, bottom to top."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        self.x.XQueryTree(self.d, self.root, ctypes.byref(root), ctypes.byref(parent),
                          ctypes.byref(children), ctypes.byref(count))
        found = []
        for i in range(count.value):
            a = XWindowAttributes()
            self.x.XGetWindowAttributes(self.d, children[i], ctypes.byref(a))
            if a.map_state == 2 and a.width > 1 and a.height > 1:  # IsViewable
                found.append((a.x, a.y, a.width, a.height))
        return found

    def click(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.d, -1, x, y, 0)
        self.x.XSync(self.d, 0)
        time.sleep(0.2)
        self.xtst.XTestFakeButtonEvent(self.d, 1, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.d, 1, 0, 0)
        self.x.XSync(self.d, 0)

    def key(self, name):
        code = self.x.XKeysymToKeycode(self.d, self.x.XStringToKeysym(name.encode()))
        self.xtst.XTestFakeKeyEvent(self.d, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.d, code, 0, 0)
        self.x.XSync(self.d, 0)
        time.sleep(0.15)

    def capture(self, x, y, width, height):
        """RGB rows of a screen rectangle."""
        image = self.x.XGetImage(self.d, self.root, x, y, width, height, 0xFFFFFFFF, 2)
        im = image.contents
        if im.bits_per_pixel != 32:
            raise RuntimeError(f"{im.bits_per_pixel} bits per pixel: expected 32")
        raw = ctypes.string_at(im.data, im.bytes_per_line * height)
        rows = []
        for r in range(height):
            line = raw[r * im.bytes_per_line:r * im.bytes_per_line + 4 * width]
            rgb = bytearray(3 * width)
            rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
            rows.append(bytes(rgb))
        return rows


def write_png(path, rows):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    width, height = len(rows[0]) // 3, len(rows)
    raw = b"".join(b"\x00" + row for row in rows)
    png = (b"\x89PNG\r\n\x1a\n" +
           chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    tmp = path.with_suffix(".png.tmp")
    tmp.write_bytes(png)
    tmp.replace(path)


def wait_for(condition, what, seconds=20.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.2)
    raise RuntimeError(f"timed out waiting for {what}")


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    program = Path(argv[1]).resolve()
    out = Path(argv[2]).resolve() if len(argv) == 3 else HERE
    with tempfile.TemporaryDirectory(prefix="tandrel-shot-") as work:
        work = Path(work)
        os.symlink(PROJECT / "package", work / "package")
        runtime = work / "runtime"
        runtime.mkdir(mode=0o700)
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                 "1000x800x24", "-nolisten", "tcp"], pass_fds=[write_end],
                                stderr=subprocess.DEVNULL)
        os.close(write_end)
        display = ":" + os.read(read_end, 16).decode().strip()
        os.close(read_end)
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb",
                   XDG_RUNTIME_DIR=str(runtime), HOME=str(work))
        window = subprocess.Popen([str(program)], cwd=work, env=env)
        try:
            x = Display(display)
            form = wait_for(lambda: [w for w in x.mapped_windows() if w[2] >= 800],
                            "the window")[0]
            left, top, width, height = form
            time.sleep(1.0)

            def at(point):
                return left + point[0], top + point[1]

            x.click(*at(LOAD_EXAMPLE))
            x.click(*at(SPECIES_LIST))
            time.sleep(0.5)
            for _ in range(2):
                x.key("Down")
            x.key("Return")
            time.sleep(0.5)
            x.click(*at(INPUT_BOX))  # the caret in the input box, as a user would leave it
            time.sleep(0.5)
            write_png(out / "window_example.png", x.capture(left, top, width, height))
            x.click(*at(PREDICT))
            wait_for(lambda: len(x.mapped_windows()) > 1, "the result box", 60.0)
            time.sleep(1.0)
            write_png(out / "window_result.png", x.capture(left, top, width, height))
            x.key("Return")
            wait_for(lambda: len(x.mapped_windows()) == 1, "the result box to close")
        finally:
            window.terminate()
            window.wait(10)
            xvfb.terminate()
            xvfb.wait(10)
    print(f"window at {form}; screenshots in {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
