"""The program in its real window as a writer uses it: starts (and starts again) under a
recorder of its end on a private display and session bus with a tray host, keys typed
with xdotool, the window manager's close, signals to the real process, the page read
through WebDriver.

The editor's text is read through Program.editor_text only.
"""

import json
import os
import signal
import subprocess

from desktop_session import (Display, Page, ProgramHome, TrayHost, close_like_a_window_manager, editor_text,
                             eventually, recorded_exit, recorded_pid)

RECORD_EXIT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "record_exit.py")

# The menu bar's menus from File on, each with its items as Down reaches them (the
# separators are passed over).
MENU_ITEMS = {
    "file": ["file/new", "file/open-workspace", "file/save", "file/quit"],
    "edit": ["edit/undo", "edit/redo", "edit/cut", "edit/copy", "edit/paste", "edit/select-all"],
    "format": ["format/bold", "format/italic", "format/strikethrough", "format/heading", "format/quote",
               "format/code", "format/link", "format/image", "format/unordered-list", "format/ordered-list"],
    "insert": ["insert/table", "insert/formula", "insert/horizontal-rule", "insert/datetime"],
    "view": ["view/edit", "view/split", "view/preview", "view/style-panel", "view/sync-scroll", "view/desktop",
             "view/mobile"],
}


class Program:
    """The program `binary` in a home of its own holding the workspaces (folder name:
    {relative path: text}), started under a recorder of its end with its page driven
    through WebDriver; artifacts (logs, screenshots) go to `artifacts`; `settings` are
    added to its settings file. It can be started again in the same home, display and
    session bus."""

    def __init__(self, test_class, name, workspaces, binary, artifacts, extra_args=(), settings=None):
        os.makedirs(artifacts, exist_ok=True)
        self.test_class, self.name, self.binary, self.artifacts = test_class, name, binary, artifacts
        self.extra_args = list(extra_args)
        self.home = ProgramHome(f"postwren-{name}-", lang="en_US.UTF-8", language="en")
        test_class.addClassCleanup(self.home.close)
        test_class.addClassCleanup(self.home.keep_logs, artifacts, f"{name}-")
        self.workspaces = {}
        for folder, files in workspaces.items():
            path = f"{self.home.path}/{folder}"
            os.makedirs(path)
            for relative, text in files.items():
                with open(f"{path}/{relative}", "w", encoding="utf-8") as f:
                    f.write(text)
            self.workspaces[folder] = path
        if settings:
            with open(f"{self.home.data_dir}/settings.json") as f:
                stored = json.load(f)
            with open(f"{self.home.data_dir}/settings.json", "w") as f:
                json.dump({**stored, **settings}, f)
        self.display = Display(self.home.env)
        test_class.addClassCleanup(self.display.close)
        self.tray = TrayHost(self.display.env["DBUS_SESSION_BUS_ADDRESS"])
        test_class.addClassCleanup(self.tray.close)
        self.starts = 0
        self.start()

    def start(self):
        """Starts the program (again), once the one before has ended."""
        self.starts += 1
        self.exit_status = f"{self.home.path}/exit-status-{self.starts}"
        self.page = Page(self.display.env, RECORD_EXIT,
                              [self.exit_status, self.binary, *self.extra_args, "--automation"],
                              f"{self.artifacts}/{self.name}-{self.starts}-webdriver.log")
        self.test_class.addClassCleanup(self.page.close)
        self.window = eventually(lambda: self.page.main_window(self.display), timeout=90, what="the main window")
        eventually(lambda: self.shown("#workspace-pick"), what="the page")

    # --- as a person does ---

    def keys(self, *keys):
        self.display.run("xdotool", "windowfocus", "--sync", self.window)
        for key in keys:
            self.display.run("xdotool", "key", "--window", self.window, key)

    def type_keys(self, text, delay_ms=80):
        """Types `text` into the focused field of the window one key at a time, `delay_ms`
        between keys, as a person's keyboard does (XTEST events). "--": a text that starts
        with "-" ("- item") is no option of xdotool's."""
        self.display.run("xdotool", "windowfocus", "--sync", self.window)
        self.display.run("xdotool", "type", "--delay", str(delay_ms), "--", text, timeout=120)

    def paste_by_keys(self, text):
        """Puts `text` on the clipboard, as another program's copy does (xclip stays in the
        background to serve it), and pastes it into the focused field with Ctrl+V."""
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text.encode(), env=self.display.env,
                       check=True, timeout=120)
        self.keys("ctrl+v")

    def close_window(self):
        """Closes the main window as its window manager would, until the shell has asked
        the page or the program has ended."""
        asked_before = self.home.log_text().count("close request ")
        close_like_a_window_manager(self.display.env["DISPLAY"], self.window)
        eventually(lambda: self.home.log_text().count("close request ") > asked_before or self.ended(),
                   timeout=30, what="the window manager's close to arrive")

    def pid(self):
        """The program's own process id (the recorder's child)."""
        return recorded_pid(self.exit_status)

    def signal(self, number):
        """Sends the program a signal, as the session or a terminal does."""
        os.kill(self.pid(), number)

    def crash(self):
        """Ends the program with kill -9 and waits for its end."""
        self.signal(signal.SIGKILL)
        eventually(self.ended, what="the program to end")

    def choose_from_menu(self, item):
        """Opens the menu bar's File menu with a click, walks over to the menu of `item`
        ("format/bold") with the arrow keys and picks the item with Down and Return."""
        menu = item.split("/")[0]
        x, y, _, height = self.display.geometry(self.window)
        bar = height - self.page.script("return window.innerHeight")
        self.display.run("xdotool", "mousemove", str(x + 62), str(y + bar // 2), "sleep", "0.2", "click", "1")
        keys = ["Right"] * list(MENU_ITEMS).index(menu) + ["Down"] * (MENU_ITEMS[menu].index(item) + 1) + ["Return"]
        self.display.run("xdotool", "sleep", "0.3", "key", "--delay", "120", *keys)

    def page_point(self, css, left=None):
        """The screen point at the middle of a page element, or `left` pixels into it. The
        page's webview fills the window below the native menu bar."""
        rect = self.page.script(
            "const r = document.querySelector(arguments[0]).getBoundingClientRect();"
            "return [r.x + (arguments[1] ?? r.width / 2), r.y + r.height / 2, window.innerHeight];", css, left)
        x, y, _, height = self.display.geometry(self.window)
        return round(x + rect[0]), round(y + height - rect[2] + rect[1])

    def click_page(self, css, button=1, left=None):
        """Clicks a page element with the mouse (3: the right button), in its middle or
        `left` pixels into it."""
        x, y = self.page_point(css, left)
        self.display.run("xdotool", "mousemove", "--sync", str(x), str(y), "sleep", "0.2", "click", str(button))

    def popups(self):
        """The program's visible windows other than the main one: its open menus."""
        found = self.display.run("xdotool", "search", "--onlyvisible", "--class", "postwren").stdout.split()
        return [w for w in found if w != self.window]

    def type(self, css, text):
        self.page.type(css, text)

    def paste(self, css, text):
        self.page.paste(css, text)

    def caret_to_end_of_body(self):
        """Puts the caret at the end of the article's body, where a writer goes on."""
        self.page.click("#article-body")
        self.keys("ctrl+End")

    # --- what the page shows ---

    def editor_text(self):
        return editor_text(self.page)

    def text(self, css):
        return self.page.text(css)

    def value(self, css):
        return self.page.value(css)

    def shown(self, css):
        return self.page.shown(css)

    def question(self):
        """The question the page asks now, or None: a dialog, or the bar of a question
        the writer did not ask for."""
        return self.page.script(
            "const dialog = document.getElementById('question');"
            "if (dialog.open) return document.getElementById('question-text').textContent;"
            "const bar = document.getElementById('question-bar');"
            "return bar.hidden ? null : document.getElementById('question-bar-text').textContent;")

    def question_takes_focus(self):
        """Whether the question asked now is a dialog that holds the focus (False: a bar
        beside the page, which leaves it where it was)."""
        return self.page.script("return document.getElementById('question').open;")

    @staticmethod
    def answering(read, otherwise=None):
        """What `read()` gives, or `otherwise` while the page is too busy to answer
        WebDriver (a large article keeps it so for seconds)."""
        try:
            return read()
        except AssertionError:
            return otherwise

    def wait_question(self, what, timeout=60):
        return eventually(lambda: self.answering(self.question), timeout=timeout, what=f"the question before {what}")

    def choose(self, choice):
        """Clicks the choice of the question asked now, in its dialog or its bar."""
        self.page.click(f'#question[open] [data-choice="{choice}"], '
                        f'#question-bar:not([hidden]) [data-choice="{choice}"]')
        eventually(lambda: self.answering(self.question, "") is None, timeout=120, what="the question to go")

    def use_workspace(self, folder):
        # Pasted: keys sent through WebDriver reach the page without passing the desktop,
        # which counts the keys it hands to the page, so the page would count more keys
        # than the desktop ever handed it and no longer wait for those of a close.
        self.paste("#workspace-input", self.workspaces[folder])
        self.page.click("#workspace-form button[type=submit]")

    def open_in_workspace(self, folder, relative):
        self.use_workspace(folder)
        eventually(lambda: self.shown(f'#article-list [data-path="{relative}"]'), what="the article list")
        self.open_article(relative)

    def open_article(self, relative):
        self.page.click(f'#article-list [data-path="{relative}"]')
        eventually(lambda: self.text("#editor-path") == relative, what=f"{relative} open")

    def save_unsaved(self, timeout=60):
        """Saves the open article by Ctrl+S if it holds unsaved changes, so that opening
        another or choosing another workspace asks nothing about them."""
        if self.dirty() == "Unsaved changes":
            self.keys("ctrl+s")
            eventually(lambda: self.answering(self.dirty) == "Saved", timeout=timeout, what="the open article saved")

    def dirty(self):
        return self.text("#editor-dirty")

    def read(self, folder, relative):
        with open(f"{self.workspaces[folder]}/{relative}", encoding="utf-8") as f:
            return f.read()

    def ended(self):
        """Nothing while the program runs; then how it ended."""
        return recorded_exit(self.exit_status)

    def screenshot(self, name):
        self.display.run("import", "-window", "root", f"{self.artifacts}/{name}.png", check=True)

    # --- from whatever an earlier step left ---

    def giving_up_unsaved(self, step, what):
        """Takes `step` (a workspace switch, another article opened, New); when the editor
        held unsaved text, `step` asks about it first, and it is given up."""
        unsaved = self.dirty() == "Unsaved changes"
        step()
        if unsaved:
            self.wait_question(what)
            self.choose("discard")

    def go_to_workspace(self, folder):
        """Shows the Articles screen of the workspace `folder`, choosing it (by its typed
        path) when another one, or none, is shown: text left unsaved in the other one's
        article is given up."""
        self.page.click('#nav [data-view="articles"]')
        path = self.workspaces[folder]
        if self.text("#workspace-path") != path:
            self.giving_up_unsaved(lambda: self.use_workspace(folder), "a workspace switch")
            eventually(lambda: self.text("#workspace-path") == path, what=f"the workspace {folder}")

    def go_to_article(self, folder, relative):
        """Opens `relative` of the workspace `folder` (go_to_workspace) once the list shows
        it; text left unsaved in another article is given up. The article already open
        stays as it is."""
        self.go_to_workspace(folder)
        entry = f'#article-list [data-path="{relative}"]'
        eventually(lambda: self.shown(entry), what="the article list")
        if not (self.shown("#editor") and self.text("#editor-path") == relative):
            self.giving_up_unsaved(lambda: self.page.click(entry), f"opening {relative}")
        eventually(lambda: self.text("#editor-path") == relative, what=f"{relative} open")
