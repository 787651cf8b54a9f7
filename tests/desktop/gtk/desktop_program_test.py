"""The desktop program for real, on a private X display and session bus: started by
WebKitWebDriver with --automation, its main page driven through WebDriver, keys sent
with xdotool, the clipboard read back with xclip, the tray clicked through a
StatusNotifier host of the test's own, screenshots kept under the build folder.

One program start serves the checks of the class, each of which listens anew for the
page's events; the check of Quit ends the program, and the check after it starts it
again.

usage: desktop_program_test.py POSTWREN_BINARY ARTIFACT_FOLDER
"""

import http.server
import os
import sys
import threading
import time
import unittest

from desktop_tools import exit_unless_tools

if __name__ == "__main__":
    exit_unless_tools("desktop_program")

from desktop_session import Display, ProgramHome, TrayHost, WebDriver, eventually, recorded_exit  # noqa: E402

POSTWREN = sys.argv.pop(1)
ARTIFACTS = sys.argv.pop(1)
RECORD_EXIT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "record_exit.py")


class DesktopProgram(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(ARTIFACTS, exist_ok=True)
        # The system language is French; the settings say German.
        cls.home = ProgramHome("postwren-desktop-", lang="fr_FR.UTF-8", language="de")
        cls.data_dir = cls.home.data_dir
        # Each resource is released even when a later step of the set-up fails.
        cls.addClassCleanup(cls.home.close)
        cls.display = Display(cls.home.env)
        cls.addClassCleanup(cls.display.close)
        cls.tray = TrayHost(cls.display.env["DBUS_SESSION_BUS_ADDRESS"])
        cls.addClassCleanup(cls.tray.close)
        cls.addClassCleanup(cls.home.keep_logs, ARTIFACTS)
        cls.starts = 0
        cls.start_program()

    @classmethod
    def start_program(cls):
        """Starts the program (again). It runs under a recorder of its end, each start with
        its own: the driver reaps it, not the test."""
        cls.starts += 1
        cls.exit_status = f"{cls.home.path}/exit-status-{cls.starts}"
        # The tray item of the start before is gone with it: the host's first item is the
        # new start's.
        cls.tray.items.clear()
        cls.driver = WebDriver(cls.display.env, RECORD_EXIT, [cls.exit_status, POSTWREN, "--automation"],
                               f"{ARTIFACTS}/webdriver-{cls.starts}.log")
        cls.addClassCleanup(cls.driver.close)
        cls.window = eventually(lambda: cls._visible_window(), timeout=90, what="the main window")
        cls.start_to_window = time.monotonic() - cls.driver.started
        with open(f"{ARTIFACTS}/start-to-window.txt", "w") as f:
            f.write(f"{cls.start_to_window:.2f} s from the WebDriver session request to the visible window\n")
        eventually(cls.driver.page_loaded, what="the page")

    def setUp(self):
        """The program runs (a check before may have ended it), and the page's events are
        collected from now on."""
        if recorded_exit(self.exit_status):
            self.driver.close()
            self.start_program()
        # A page loaded anew (a check may have navigated) listens again.
        self.driver.script("if (!window.__listening) {"
                           "  window.__listening = true;"
                           "  for (const e of ['menu:click', 'tray:navigate', 'tray:check-updates'])"
                           "    window.__POSTWREN_IPC__.listen(e, p => window.__seen.push([e, p]));"
                           "}"
                           "window.__seen = [];")

    @classmethod
    def _visible_window(cls):
        found = cls.display.run("xdotool", "search", "--onlyvisible", "--name", "^PostWren$")
        ids = found.stdout.split()
        return ids[0] if ids else None

    def log_text(self):
        return self.home.log_text()

    def seen(self):
        return self.driver.script("return window.__seen")

    def screenshot(self, name):
        path = f"{ARTIFACTS}/{name}.png"
        self.display.run("import", "-window", "root", path, check=True)
        return path

    def test_frameless_window_shows_after_setup_with_menus_in_the_configured_language(self):
        hints = self.display.run("xprop", "-id", self.window, "_MOTIF_WM_HINTS").stdout
        # flags, functions, decorations: the decorations field is 0 (no native frame).
        self.assertRegex(hints, r"=\s*0x2, 0x[0-9a-f]+, 0x0")
        log = self.log_text()
        first = log.find("app menu set: 7 submenus in fr")
        configured = log.find("app menu set: 7 submenus in de")
        self.assertGreaterEqual(first, 0, log)
        self.assertGreater(configured, first, log)
        # The window is shown only once setup has configured it.
        self.assertLess(log.find("lib setup: plugin registry initialized"), configured)
        geometry = self.display.run("xdotool", "getwindowgeometry", self.window).stdout
        self.assertIn("1200x800", geometry)
        # The page under the menu bar is painted (its first frame may come seconds after
        # the page has loaded): not one flat colour.
        shot = f"{ARTIFACTS}/main-window.png"

        def page_painted():
            self.display.run("import", "-window", self.window, shot, check=True)
            spread = self.display.run("convert", shot, "-crop", "1200x740+0+60", "-format",
                                      "%[fx:standard_deviation]", "info:").stdout
            return float(spread) > 0.01

        eventually(page_painted, timeout=90, interval=1, what="the page to be painted")
        self.screenshot("desktop")

    def test_an_accelerator_reaches_the_page(self):
        self.display.run("xdotool", "windowfocus", "--sync", self.window)
        self.display.run("xdotool", "key", "--window", self.window, "ctrl+n")
        eventually(lambda: ["menu:click", "file/new"] in self.seen(), what="menu:click file/new")

    def test_the_page_calls_commands_through_the_webview(self):
        # The front end comes from the asset scheme, and its own script asked for the
        # bridge's status, which it shows in the configured language.
        self.assertEqual(self.driver.script("return location.href"), "postwren-app://localhost/index.html")
        eventually(lambda: self.driver.script("return document.getElementById('bridge-state').textContent")
                   in ("Erweiterung verbunden", "Warte auf die Erweiterung"), what="the bridge status on the page")
        self.assertEqual(self.driver.script(
            "const r = new XMLHttpRequest(); r.open('GET', '/no-such-file.js', false); r.send(); return r.status"), 404)
        self.assertEqual(self.driver.invoke("get_settings")[0], "ok")
        self.assertEqual(self.driver.invoke("no_such_command"), ("err", "Command no_such_command not found"))
        status, error = self.driver.invoke("copy_text", {"request": {"text": 5}})
        self.assertEqual(status, "err")
        self.assertTrue(error.startswith("invalid args `request` for command `copy_text`"), error)
        # A message larger than a message may have is refused before it is parsed, and its
        # call ends; the calls after it are answered as usual. Made and handed from the page
        # to the program, 90 MiB take a while on a busy machine.
        self.driver.script_timeout(170)
        try:
            self.assertEqual(self.driver.invoke("get_settings", pad=90 << 20),
                             ("err", "invalid request: a message may have at most 84934656 bytes"))
        finally:
            self.driver.script_timeout(30)
        self.assertEqual(self.driver.invoke("get_settings")[0], "ok")

    def test_copied_html_pastes_as_html_and_as_text(self):
        html = "<h1>Title</h1><p>One &amp; <b>two</b></p>"
        self.assertEqual(self.driver.invoke("copy_html", {"request": {"html": html}}), ("ok", {"success": True}))
        as_html = self.display.run("xclip", "-selection", "clipboard", "-t", "text/html", "-o", timeout=20)
        as_text = self.display.run("xclip", "-selection", "clipboard", "-o", timeout=20)
        self.assertEqual(as_html.stdout, html)
        self.assertEqual(as_text.stdout, "Title\nOne & two\n")
        self.assertEqual(self.driver.invoke("copy_text", {"request": {"text": "plain"}}), ("ok", {"success": True}))
        self.assertEqual(self.display.run("xclip", "-selection", "clipboard", "-o", timeout=20).stdout, "plain")

    def test_the_theme_follows_set_window_theme(self):
        def variant():
            return self.display.run("xprop", "-id", self.window, "_GTK_THEME_VARIANT").stdout

        def root_scheme():
            return self.driver.script("return getComputedStyle(document.documentElement).colorScheme")

        def page_scheme(scheme):
            eventually(lambda: root_scheme() == scheme, what=f"the {scheme} page")

        # The window's theme wins over the page's own scheme; "system" gives the page's back.
        # (The page itself sets the window's theme at start, from the settings.)
        self.assertEqual(self.driver.invoke("set_window_theme", {"theme": "system"}), ("ok", None))
        own_scheme = root_scheme()
        self.assertEqual(self.driver.invoke("set_window_theme", {"theme": "dark"}), ("ok", None))
        self.assertIn('"dark"', variant())
        page_scheme("dark")
        self.screenshot("main-window-dark")
        self.assertEqual(self.driver.invoke("set_window_theme", {"theme": "light"}), ("ok", None))
        self.assertIn('"light"', variant())
        page_scheme("light")
        self.assertEqual(self.driver.invoke("set_window_theme", {"theme": "system"}), ("ok", None))
        self.assertIn("not found", variant())  # no hint: the frame follows the desktop
        page_scheme(own_scheme)
        self.assertEqual(self.driver.invoke("set_window_theme", {"theme": "Dark"})[0], "err")

    def test_the_app_menu_pops_up_in_the_window(self):
        def windows():
            return len(self.display.run("xdotool", "search", "--onlyvisible", "--class", "postwren").stdout.split())

        before = windows()
        self.display.run("xdotool", "mousemove", "--window", self.window, "300", "300")
        self.assertEqual(self.driver.invoke("popup_app_menu"), ("ok", None))
        eventually(lambda: windows() > before, what="the popped-up menu")
        self.screenshot("app-menu-popup")
        self.display.run("xdotool", "key", "Escape")
        eventually(lambda: windows() == before, what="the menu to close")

    def test_the_tray_shows_the_configured_language_and_its_items_act(self):
        self.assertEqual(self.tray.title(), "PostWren")
        labels = [label for _, label, _ in self.tray.menu()]
        self.assertEqual(labels, ["Hauptfenster öffnen", "Einstellungen...", "Cloud-Sync", "Auf Updates prüfen...",
                                  "Feedback...", "Offizielle Website", "Neu starten", "Beenden"])
        self.tray.click("Einstellungen...")
        eventually(lambda: ["tray:navigate", "/settings"] in self.seen(), what="tray:navigate")
        self.tray.click("Auf Updates prüfen...")
        eventually(lambda: ["tray:check-updates", None] in self.seen(), what="tray:check-updates")
        self.tray.click("Hochladen")
        eventually(lambda: "tray cloud push failed: Workspace sync provider is not configured" in self.log_text(),
                   what="the cloud push log line")

    def test_a_page_from_elsewhere_is_refused(self):
        class Page(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = b"<!doctype html><title>elsewhere</title><p>elsewhere</p>"
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            self.driver.navigate(f"http://127.0.0.1:{server.server_address[1]}/")
            self.assertEqual(self.driver.invoke("get_settings"), ("err", "Command get_settings not allowed by ACL"))
        finally:
            server.shutdown()
            server.server_close()
        self.driver.navigate("postwren-app://localhost/index.html")
        self.assertEqual(self.driver.invoke("get_settings")[0], "ok")

    def test_quit_from_the_tray_ends_the_program(self):
        self.tray.click("Beenden")
        self.assertEqual(eventually(lambda: recorded_exit(self.exit_status), what="the program to end"), "exited 0")


if __name__ == "__main__":
    unittest.main(verbosity=2)
