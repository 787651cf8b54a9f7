"""The frameless main window driven with the mouse, as on a bare desktop: a private X
display with a small window manager (maximising, minimising and raising are its work on
X11) and a session bus with no StatusNotifier host at all, so the program runs without
a tray. Clicks, drags and keys come from xdotool; WebDriver reads the page and calls its
commands; screenshots stay in the artifact folder.

One program start serves every check of the class, in order.

usage: window_controls_test.py POSTWREN_BINARY ARTIFACT_FOLDER
"""

import os
import re
import signal
import stat
import subprocess
import sys
import time
import unittest

from desktop_tools import exit_unless_tools

if __name__ == "__main__":
    exit_unless_tools("window_controls")

from desktop_session import (Display, ProgramHome, WebDriver, eventually, recorded_exit,  # noqa: E402 (needs gi)
                             recorded_pid)

POSTWREN = sys.argv.pop(1)
ARTIFACTS = sys.argv.pop(1)
RECORD_EXIT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "record_exit.py")
SCREEN = (1400, 900)
# The window manager's settings: nothing but the window manager (no panel, no menus).
WM_CONFIG = """<?xml version="1.0"?>
<JWM>
  <FocusModel>click</FocusModel>
  <Desktops width="1" height="1"/>
</JWM>
"""
LINK = "postwren://open?article=notes/hello.md"
LATER_LINK = "postwren://open?article=notes/later.md"
GIVEN_UP_LINK = "postwren://open?article=notes/given-up.md"
ARTICLE = "---\ntitle: Hello\ntags:\n- first\n---\n# Hello\n\nWritten in the window.\n"


class WindowControls(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(ARTIFACTS, exist_ok=True)
        cls.home = ProgramHome("postwren-window-", lang="en_US.UTF-8", language="en")
        cls.addClassCleanup(cls.home.close)
        cls.workspace = f"{cls.home.path}/articles"
        os.makedirs(cls.workspace)
        with open(f"{cls.workspace}/hello.md", "w") as f:
            f.write(ARTICLE)
        cls.display = Display(cls.home.env)
        cls.addClassCleanup(cls.display.close)
        wm_config = f"{cls.home.path}/jwmrc"
        with open(wm_config, "w") as f:
            f.write(WM_CONFIG)
        cls.wm = subprocess.Popen(["jwm", "-f", wm_config], env=cls.display.env, stderr=subprocess.DEVNULL)
        cls.addClassCleanup(cls._stop, cls.wm)
        eventually(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in cls.display.run(
            "xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout, what="the window manager")
        cls.addClassCleanup(cls.home.keep_logs, ARTIFACTS, "window-controls-")
        cls.exit_status = f"{cls.home.path}/exit-status"
        cls.driver_log = f"{ARTIFACTS}/window-controls-webdriver.log"
        cls.driver = WebDriver(cls.display.env, RECORD_EXIT, [cls.exit_status, POSTWREN, "--automation"],
                               cls.driver_log)
        cls.addClassCleanup(cls.driver.close)
        cls.window = eventually(cls._main_window, timeout=90, what="the main window")
        eventually(cls.driver.page_loaded, what="the page")

    @staticmethod
    def _stop(process):
        process.terminate()
        process.wait(10)

    @classmethod
    def _main_window(cls):
        ids = cls.display.run("xdotool", "search", "--onlyvisible", "--name", "^PostWren$").stdout.split()
        return ids[0] if ids else None

    # ---- what the test reads -----------------------------------------------------------

    def geometry(self):
        """(x, y, width, height) of the main window on the screen."""
        return self.display.geometry(self.window)

    def wm_state(self):
        """"Normal" or "Iconic", as the window manager keeps it."""
        out = self.display.run("xprop", "-id", self.window, "WM_STATE").stdout
        found = re.search(r"window state: (\w+)", out)
        return found.group(1) if found else None

    def page_point(self, css):
        """The screen point at the middle of a page element. The page's webview fills the
        window below the native menu bar."""
        rect = self.driver.script(
            "const r = document.querySelector(arguments[0]).getBoundingClientRect();"
            "return [r.x + r.width / 2, r.y + r.height / 2, window.innerHeight];", css)
        x, y, _, height = self.geometry()
        return round(x + rect[0]), round(y + height - rect[2] + rect[1])

    def menu_bar_height(self):
        return self.geometry()[3] - self.driver.script("return window.innerHeight")

    def popups(self):
        """The program's other visible windows: its open menus."""
        found = self.display.run("xdotool", "search", "--onlyvisible", "--class", "postwren").stdout.split()
        return [w for w in found if w != self.window]

    def window_call(self, command):
        status, result = self.driver.invoke(f"plugin:window|{command}")
        self.assertEqual(status, "ok", result)
        return result

    def screenshot(self, name):
        path = f"{ARTIFACTS}/{name}.png"
        self.display.run("import", "-window", "root", path, check=True)
        return path

    def grey(self, shot, area, measure="mean"):
        """The mean (or "minima", "maxima") grey level, 0 black to 1 white, of an area
        (x, y, width, height) of a screenshot."""
        x, y, width, height = area
        out = self.display.run("convert", shot, "-crop", f"{width}x{height}+{x}+{y}", "+repage",
                               "-colorspace", "Gray", "-format", f"%[fx:{measure}]", "info:").stdout
        return float(out)

    def page_text(self, css):
        return self.driver.script("return document.querySelector(arguments[0]).textContent", css)

    # ---- what the test does, as a person does ------------------------------------------

    def click(self, x, y, times=1):
        # A press within twice the toolkit's double-click time (400 ms) of an earlier
        # double click would make it a triple click: a double click starts after a pause.
        pause = "1" if times > 1 else "0"
        self.display.run("xdotool", "sleep", pause, "mousemove", "--sync", str(x), str(y), "click", "--repeat",
                         str(times), "--delay", "120", "1")

    def click_page(self, css, times=1):
        self.click(*self.page_point(css), times=times)

    def drag(self, start, by):
        """Presses at `start`, moves the pointer by `by` in steps and lets go."""
        x, y = start
        steps = []
        for i in range(1, 11):
            steps += ["mousemove", str(x + by[0] * i // 10), str(y + by[1] * i // 10), "sleep", "0.05"]
        self.display.run("xdotool", "mousemove", "--sync", str(x), str(y), "mousedown", "1", "sleep", "0.2",
                         *steps, "sleep", "0.2", "mouseup", "1")

    def place_window(self, x, y):
        self.display.run("xdotool", "windowmove", "--sync", self.window, str(x), str(y))
        eventually(lambda: self.geometry()[:2] == (x, y), what=f"the window at {x},{y}")

    # ---- the checks --------------------------------------------------------------------

    def test_1_starts_and_serves_its_page_without_a_tray_host(self):
        eventually(lambda: "no StatusNotifier host answered" in self.home.log_text(), timeout=30,
                   what="the program to find no tray host")
        self.assertEqual(self.driver.script("return document.getElementById('window-maximize').title"), "Maximise")
        # The page answers: an article of a workspace opens in the editor.
        self.driver.send_keys("#workspace-input", self.workspace)
        self.driver.click("#workspace-form button[type=submit]")
        eventually(lambda: self.driver.script("return document.querySelector('#article-list [data-path=\"hello.md\"]')"),
                   what="the workspace's article")
        self.driver.click('#article-list [data-path="hello.md"]')
        eventually(lambda: self.driver.script("return document.getElementById('fm-title').value") == "Hello",
                   what="the open article")
        # The window as the README shows it, once the page has painted the editor.
        self.driver._send("POST", f"/session/{self.driver.session}/execute/async", {
            "script": "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(done));",
            "args": []})
        self.display.run("import", "-window", self.window, f"{ARTIFACTS}/title-bar.png", check=True)

    def test_2_a_click_on_a_menu_title_opens_the_menu_and_the_free_part_drags(self):
        self.place_window(40, 40)
        before = self.geometry()
        # "File", the menu bar's second title.
        self.click(before[0] + 62, before[1] + self.menu_bar_height() // 2)
        eventually(self.popups, what="the File menu to open")
        self.assertEqual(self.geometry(), before)
        self.screenshot("menu-open")
        self.display.run("xdotool", "key", "Escape")
        eventually(lambda: not self.popups(), what="the menu to close")

        self.drag((before[0] + 700, before[1] + self.menu_bar_height() // 2), (-30, -25))
        eventually(lambda: self.geometry()[:2] == (before[0] - 30, before[1] - 25), what="the window to move")
        self.assertFalse(self.popups())

    def maximize_button_says(self, title):
        """Waits until the maximise button offers `title` ("Maximise" or "Restore"), as a
        person waits to see the window change before the next click."""
        eventually(lambda: self.driver.script("return document.getElementById('window-maximize').title") == title,
                   what=f"the button to offer {title}")

    def test_3_the_title_bar_buttons_maximise_restore_and_minimise(self):
        framed = self.geometry()
        self.click_page("#window-maximize")
        eventually(lambda: self.geometry() == (0, 0) + SCREEN, what="the window to fill the screen")
        self.maximize_button_says("Restore")
        self.assertTrue(self.window_call("is_maximized"))
        self.click_page("#window-maximize")
        eventually(lambda: self.geometry() == framed, what="the window to be restored")
        self.maximize_button_says("Maximise")
        self.assertFalse(self.window_call("is_maximized"))

        # A double click on the bar's free part maximises and restores as well.
        self.click_page("#titlebar .product", times=2)
        eventually(lambda: self.geometry() == (0, 0) + SCREEN, what="the double click to maximise")
        self.maximize_button_says("Restore")
        self.click_page("#titlebar .product", times=2)
        eventually(lambda: self.geometry() == framed, what="the double click to restore")
        self.maximize_button_says("Maximise")

        self.click_page("#window-minimize")
        eventually(lambda: self.wm_state() == "Iconic", what="the window to be minimised")
        self.assertTrue(self.window_call("is_minimized"))

    def test_4_a_second_start_raises_the_window_and_the_page_shows_the_link(self):
        self.assertEqual(self.wm_state(), "Iconic")
        second = subprocess.run([POSTWREN, LINK], env=self.display.env, capture_output=True, timeout=60)
        self.assertEqual(second.returncode, 0, second.stderr)
        eventually(lambda: self.wm_state() == "Normal", what="the window to come back")
        eventually(self._main_window, what="the window to be shown")
        self.assertFalse(self.window_call("is_minimized"))
        eventually(lambda: self.page_text("#notice-text") == f"Opened from a link: {LINK}", what="the link on the page")
        self.screenshot("second-start")

    def later_start(self, *links):
        """A later start of the program with `links`; (its exit code, what it said, the
        seconds it ran)."""
        started = time.monotonic()
        later = subprocess.run([POSTWREN, *links], env=self.display.env, capture_output=True, text=True, timeout=60)
        return later.returncode, later.stderr, time.monotonic() - started

    def test_4b_a_removed_socket_is_made_anew_and_a_later_start_still_hands_over(self):
        socket_file = f"{self.home.path}/run/example.postwren.postwren/instance.sock"
        os.remove(socket_file)

        # Nobody but the program makes the file (its inode number may well be the one
        # the removed file had).
        def listening_again():
            try:
                return stat.S_ISSOCK(os.stat(socket_file).st_mode)
            except FileNotFoundError:
                return False

        eventually(listening_again, what="the program to listen again")
        self.assertIn("failed (its file was removed), listening again", self.home.log_text())
        code, said, _ = self.later_start(LATER_LINK)
        self.assertEqual(code, 0, said)
        eventually(lambda: self.page_text("#notice-text") == f"Opened from a link: {LATER_LINK}",
                   what="the later start's link on the page")

    def test_4c_a_later_start_gives_up_on_a_stopped_program_which_then_goes_on(self):
        program = recorded_pid(self.exit_status)
        os.kill(program, signal.SIGSTOP)
        try:
            code, said, took = self.later_start(GIVEN_UP_LINK)
        finally:
            os.kill(program, signal.SIGCONT)
        self.assertEqual(code, 3, said)
        self.assertIn("postwren: already running, but the running program did not take over: ", said)
        self.assertIn("did not answer within 2000 ms", said)
        # The 2 s the start waits for an answer, and its own start-up (about half a
        # second in the sanitizer build, more on a busy machine).
        self.assertLess(took, 5)
        # The start said its link was not taken: the program, going on, finds that start
        # gone and leaves the link unopened.
        eventually(lambda: "the later start gave up before it was answered; its 1 link(s) are not opened"
                   in self.home.log_text(), what="the given-up hand-over to be dropped")
        self.assertNotIn(GIVEN_UP_LINK, self.page_text("#notice-text") or "")
        self.assertFalse(self.window_call("is_minimized"))
        code, said, _ = self.later_start(LINK)
        self.assertEqual(code, 0, said)
        eventually(lambda: self.page_text("#notice-text") == f"Opened from a link: {LINK}",
                   what="the link of a start after the program went on")

    def test_5_the_title_bar_moves_the_window_and_an_edge_resizes_it(self):
        self.place_window(60, 50)
        x, y, width, height = self.geometry()
        self.drag(self.page_point("#titlebar .product"), (-40, -30))

        def moved_with_the_pointer():
            # The page hands the drag over once the pointer has moved a few pixels, so
            # the window follows the rest of the way.
            nx, ny, nwidth, nheight = self.geometry()
            return (nwidth, nheight) == (width, height) and 30 <= x - nx <= 40 and 20 <= y - ny <= 30

        eventually(moved_with_the_pointer, what="the window to move")

        x, y, width, height = self.geometry()
        self.drag((x + width - 2, y + height - 2), (90, 60))
        eventually(lambda: self.geometry() == (x, y, width + 90, height + 60), what="the corner to resize the window")
        self.assertEqual(self.window_call("inner_size"), {"width": width + 90, "height": height + 60})
        x, y, width, height = self.geometry()
        self.drag((x + 1, y + height // 2), (25, 0))
        eventually(lambda: self.geometry() == (x + 25, y, width - 25, height), what="the left edge to resize")

    def test_6_the_dark_appearance_darkens_the_native_menu_bar(self):
        x, y, width, _ = self.geometry()
        bar = self.menu_bar_height()
        titles = (x + 4, y + 2, 330, bar - 4)
        free_part = (x + 500, y + 2, width - 520, bar - 4)

        def menu_bar_brightness():
            return self.grey(self.screenshot("menu-bar"), free_part)

        self.assertEqual(self.driver.invoke("set_window_theme", {"theme": "dark"}), ("ok", None))
        eventually(lambda: menu_bar_brightness() < 0.35, what="a dark menu bar")
        # Its titles are light on the dark bar.
        self.assertGreater(self.grey(self.screenshot("menu-bar-dark"), titles, "maxima"), 0.7)
        self.click(x + 62, y + bar // 2)
        eventually(self.popups, what="the File menu in the dark")
        self.screenshot("menu-open-dark")
        self.display.run("xdotool", "key", "Escape")
        eventually(lambda: not self.popups(), what="the menu to close")
        self.assertEqual(self.driver.invoke("set_window_theme", {"theme": "light"}), ("ok", None))
        eventually(lambda: menu_bar_brightness() > 0.8, what="a light menu bar")
        self.assertLess(self.grey(self.screenshot("menu-bar"), titles, "minima"), 0.3)
        self.assertEqual(self.driver.invoke("set_window_theme", {"theme": "system"}), ("ok", None))

    def test_7_the_close_button_ends_the_program_cleanly(self):
        self.click_page("#window-close")
        self.assertEqual(eventually(lambda: recorded_exit(self.exit_status), what="the program to end"), "exited 0")
        with open(self.driver_log, errors="replace") as f:
            self.assertNotIn("Sanitizer", f.read())


if __name__ == "__main__":
    unittest.main(verbosity=2)
