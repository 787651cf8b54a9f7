"""The program started as a person starts it, with no WebDriver session, on a private X
display that has no graphics device: its pages are then drawn without OpenGL
compositing, as on any machine without one. The first page must reach the screen and
stay there: the screen settles on a picture with the page's text and controls in it,
not a blank window or a blank view.

usage: software_drawing_test.py POSTWREN_BINARY ARTIFACT_FOLDER
"""

import os
import subprocess
import sys
import time
import unittest

from desktop_tools import exit_unless_tools

if __name__ == "__main__":
    exit_unless_tools("software_drawing")

from desktop_session import Display, ProgramHome, eventually  # noqa: E402 (needs gi)

import gi  # noqa: E402

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402

POSTWREN = sys.argv.pop(1)
ARTIFACTS = sys.argv.pop(1)
# A blank view holds a colour or two; the first page's text, icons and fields give far
# more (antialiased edges included).
PAGE_COLOURS = 40
SETTLED_SECONDS = 2.0
# The native menu bar above the view is drawn by the toolkit, not by the page.
MENU_BAR_HEIGHT = 40


class SoftwareDrawing(unittest.TestCase):
    def setUp(self):
        os.makedirs(ARTIFACTS, exist_ok=True)
        self.home = ProgramHome("postwren-software-", lang="en_US.UTF-8", language="en")
        self.addCleanup(self.home.close)
        self.display = Display(self.home.env)
        self.addCleanup(self.display.close)
        self.root = Gdk.Display.open(self.display.env["DISPLAY"]).get_default_screen().get_root_window()

    def capture(self):
        return Gdk.pixbuf_get_from_window(self.root, 0, 0, self.root.get_width(), self.root.get_height())

    def shown_window(self):
        windows = self.display.run("xdotool", "search", "--onlyvisible", "--name", "^PostWren$").stdout.split()
        return windows[0] if windows else None

    def view_colours(self, shot, window):
        """How many colours the window's view (below the menu bar) holds in `shot`."""
        x, y, width, height = self.display.geometry(window)
        view = shot.new_subpixbuf(x, y + MENU_BAR_HEIGHT, width, height - MENU_BAR_HEIGHT)
        channels, stride, pixels = view.get_n_channels(), view.get_rowstride(), view.get_pixels()
        return len({pixels[row * stride + col * channels:row * stride + col * channels + 3]
                    for row in range(0, view.get_height(), 3) for col in range(0, view.get_width(), 3)})

    def test_the_first_page_is_painted_and_stays(self):
        devices = os.listdir("/dev/dri") if os.path.isdir("/dev/dri") else []
        if any(name.startswith("renderD") for name in devices):
            self.skipTest("this machine has a graphics device: pages are composited there")
        program = subprocess.Popen([POSTWREN], env=self.display.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.addCleanup(program.wait, 20)
        self.addCleanup(program.terminate)
        window = eventually(self.shown_window, timeout=90, what="the window")
        eventually(lambda: self.view_colours(self.capture(), window) >= PAGE_COLOURS, timeout=90, interval=0.2,
                   what="the page to be painted in the window")
        # Then the page must stay: the screen settles on a picture that still shows it.
        last = {"pixels": None, "since": time.monotonic()}

        def settled():
            shot = self.capture()
            pixels, now = shot.get_pixels(), time.monotonic()
            if pixels != last["pixels"]:
                last.update(pixels=pixels, since=now)
                return None
            return shot if now - last["since"] >= SETTLED_SECONDS else None

        shot = eventually(settled, timeout=60, interval=0.2, what="the screen to settle")
        shot.savev(f"{ARTIFACTS}/software-drawing-first-page.png", "png", [], [])
        self.assertGreaterEqual(self.view_colours(shot, window), PAGE_COLOURS,
                                "the page did not stay on the screen (software-drawing-first-page.png)")
        self.assertIsNone(program.poll(), "the program ended")


if __name__ == "__main__":
    unittest.main(verbosity=2)
