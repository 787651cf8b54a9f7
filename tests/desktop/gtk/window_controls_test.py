"""The frameless main window driven with the mouse, as on a bare desktop: a private X
display with a small window manager (maximising, minimising and raising are its work on
X11) and a session bus with no StatusNotifier host at all, so the program runs without
a tray. Clicks, drags and keys come from xdotool; WebDriver reads the page and calls its
commands; screenshots stay in the artifact folder.

One program start serves the checks of the class, each of which brings the window
to the state it starts from (shown, not maximised, no menu open) and hands its own
link; the check of the close button ends the program, and the check after it starts
it again.

usage: window_controls_test.py POSTWREN_BINARY ARTIFACT_FOLDER
"""

import os
import re
import signal
import stat
import subprocess
import sys
import unittest

from desktop_tools import exit_unless_tools

if __name__ == "__main__":
    exit_unless_tools("window_controls")

from desktop_session import (Display, Page, ProgramHome, eventually, recorded_exit,  # noqa: E402 (needs gi)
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
# A link of each later start: the page shows the last one it was handed, so a check
# that waits for its own link on the page cannot be answered by another check's.
LINK = "postwren://open?article=notes/hello.md"
LATER_LINK = "postwren://open?article=notes/later.md"
GIVEN_UP_LINK = "postwren://open?article=notes/given-up.md"
WENT_ON_LINK = "postwren://open?article=notes/went-on.md"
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
        cls.starts = 0
        cls.start_program()

    @classmethod
    def start_program(cls):
        """Starts the program (again), each start with its own record of its end and its
        own driver log."""
        cls.starts += 1
        cls.exit_status = f"{cls.home.path}/exit-status-{cls.starts}"
        cls.driver_log = f"{ARTIFACTS}/window-controls-{cls.starts}-webdriver.log"
        cls.driver = Page(cls.display.env, RECORD_EXIT, [cls.exit_status, POSTWREN, "--automation"], cls.driver_log)
        cls.addClassCleanup(cls.driver.close)
        cls.window = eventually(cls._main_window, timeout=90, what="the main window")
        eventually(cls.driver.page_loaded, what="the page")

    def setUp(self):
        """The program runs (a check before may have ended it) and its window is shown, not
        maximised, with no menu open."""
        if recorded_exit(self.exit_status):
            self.driver.close()
            self.start_program()
        if self.popups():
            self.display.run("xdotool", "key", "Escape")
            eventually(lambda: not self.popups(), what="the menu to close")
        if self.wm_state() == "Iconic":
            # As the desktop's task list brings a window back: the window manager's work.
            self.display.run("xdotool", "windowactivate", "--sync", self.window)
            eventually(lambda: self.wm_state() == "Normal" and not self.window_call("is_minimized"),
                       what="the window to be shown again")
        if self.window_call("is_maximized"):
            self.window_call("unmaximize")
            eventually(lambda: not self.window_call("is_maximized"), what="the window to be restored")
        self.maximize_button_says("Maximise")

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
        """Presses at `start`, moves the pointer by `by` and lets go. A busy program
        takes the drag over late, and moves that come before it are not followed: the
        pointer waits a fifth of the way, nudging, until the window follows it, before
        it goes the rest of the way."""
        x, y = start
        lead = (x + by[0] // 5, y + by[1] // 5)
        nudge = (lead[0] + (by[0] > 0) - (by[0] < 0), lead[1] + (by[1] > 0) - (by[1] < 0))
        before = self.geometry()
        self.display.run("xdotool", "mousemove", "--sync", str(x), str(y), "mousedown", "1", "sleep", "0.2",
                         "mousemove", str(lead[0]), str(lead[1]))
        try:
            def following():
                # The window follows from wherever the pointer was when it took over,
                # which is one of the two points.
                for point in (nudge, lead):
                    self.display.run("xdotool", "mousemove", str(point[0]), str(point[1]), "sleep", "0.1")
                    if self.geometry() != before:
                        return True
                return False

            eventually(following, interval=0.2, what="the window to follow the pointer")
            steps = []
            for i in range(2, 11):
                steps += ["mousemove", str(x + by[0] * i // 10), str(y + by[1] * i // 10), "sleep", "0.05"]
            self.display.run("xdotool", *steps, "sleep", "0.2")
        finally:
            self.display.run("xdotool", "mouseup", "1")

    def place_window(self, x, y):
        self.display.run("xdotool", "windowmove", "--sync", self.window, str(x), str(y))
        eventually(lambda: self.geometry()[:2] == (x, y), what=f"the window at {x},{y}")

    # ---- the checks --------------------------------------------------------------------

    def test_starts_and_serves_its_page_without_a_tray_host(self):
        eventually(lambda: "no StatusNotifier host answered" in self.home.log_text(), timeout=30,
                   what="the program to find no tray host")
        self.assertEqual(self.driver.script("return document.getElementById('window-maximize').title"), "Maximise")
        # The page answers: an article of a workspace opens in the editor.
        self.driver.type("#workspace-input", self.workspace)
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

    def test_a_click_on_a_menu_title_opens_the_menu_and_the_free_part_drags(self):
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

    def minimise(self):
        """Minimises the window with its title bar's button."""
        self.click_page("#window-minimize")
        eventually(lambda: self.wm_state() == "Iconic", what="the window to be minimised")

    def test_the_title_bar_buttons_maximise_restore_and_minimise(self):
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

        self.minimise()
        self.assertTrue(self.window_call("is_minimized"))

    def test_a_second_start_raises_the_window_and_the_page_shows_the_link(self):
        self.minimise()
        self.assertEqual(self.wm_state(), "Iconic")
        second = subprocess.run([POSTWREN, LINK], env=self.display.env, capture_output=True, timeout=60)
        self.assertEqual(second.returncode, 0, second.stderr)
        eventually(lambda: self.wm_state() == "Normal", what="the window to come back")
        eventually(self._main_window, what="the window to be shown")
        self.assertFalse(self.window_call("is_minimized"))
        eventually(lambda: self.page_text("#notice-text") == f"Opened from a link: {LINK}", what="the link on the page")
        self.screenshot("second-start")

    def later_start(self, *links):
        """A later start of the program with `links`; (its exit code, what it said)."""
        later = subprocess.run([POSTWREN, *links], env=self.display.env, capture_output=True, text=True, timeout=60)
        return later.returncode, later.stderr

    def test_a_removed_socket_is_made_anew_and_a_later_start_still_hands_over(self):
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
        code, said = self.later_start(LATER_LINK)
        self.assertEqual(code, 0, said)
        eventually(lambda: self.page_text("#notice-text") == f"Opened from a link: {LATER_LINK}",
                   what="the later start's link on the page")

    def test_a_later_start_gives_up_on_a_stopped_program_which_then_goes_on(self):
        program = recorded_pid(self.exit_status)
        os.kill(program, signal.SIGSTOP)
        try:
            code, said = self.later_start(GIVEN_UP_LINK)
        finally:
            os.kill(program, signal.SIGCONT)
        self.assertEqual(code, 3, said)
        self.assertIn("postwren: already running, but the running program did not take over: ", said)
        self.assertIn("did not answer within 2000 ms", said)
        # The start said its link was not taken: the program, going on, finds that start
        # gone and leaves the link unopened.
        eventually(lambda: "the later start gave up before it was answered; its 1 link(s) are not opened"
                   in self.home.log_text(), what="the given-up hand-over to be dropped")
        self.assertNotIn(GIVEN_UP_LINK, self.page_text("#notice-text") or "")
        self.assertFalse(self.window_call("is_minimized"))
        code, said = self.later_start(WENT_ON_LINK)
        self.assertEqual(code, 0, said)
        eventually(lambda: self.page_text("#notice-text") == f"Opened from a link: {WENT_ON_LINK}",
                   what="the link of a start after the program went on")

    def test_the_title_bar_moves_the_window_and_an_edge_resizes_it(self):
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

    def test_the_dark_appearance_darkens_the_native_menu_bar(self):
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

    def test_the_close_button_ends_the_program_cleanly(self):
        self.click_page("#window-close")
        self.assertEqual(eventually(lambda: recorded_exit(self.exit_status), what="the program to end"), "exited 0")
        with open(self.driver_log, errors="replace") as f:
            self.assertNotIn("Sanitizer", f.read())


if __name__ == "__main__":
    unittest.main(verbosity=2)
