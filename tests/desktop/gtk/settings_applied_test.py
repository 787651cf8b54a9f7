"""The settings as the page applies them, and the commands a writer reaches from the
window, in the program's real window on a private X display: a settings file written
before the start (the split view, dark mode, a font size, the writer's own CSS, the
count) opens the window that way, and the CSS stays inside the preview; a View item
chosen from the native menu bar is in settings.json and opens the next start; Import,
New folder, Export as Markdown and as HTML, and Import, Export and Reset of the
settings, each reached with the mouse and answered in the desktop's file dialog by
keys, do what they say.

Each test starts the program of its own.

usage: settings_applied_test.py POSTWREN ARTIFACT_FOLDER
"""

import json
import os
import sys
import types
import unittest

from desktop_tools import exit_unless_tools

if __name__ == "__main__":
    exit_unless_tools("settings_applied")

from desktop_session import eventually  # noqa: E402 (needs gi)
from program_session import Program  # noqa: E402

POSTWREN = sys.argv.pop(1)
ARTIFACTS = sys.argv.pop(1)

ARTICLE = "---\ntitle: Applied\n---\n# Applied\n\nSome words here, 和中文.\n\n[a link](https://example.org/a)\n"
# Its body's words: Applied, Some, words, here, 和, 中, 文, a, link, and the address's
# https, example, org, a; its characters but white space.
COUNT = "13 words · 56 characters"
CUSTOM_CSS = ("p { color: rgb(1, 2, 3) } body { letter-spacing: 2px } "
              "h1 { position: fixed; top: 0; left: 0; z-index: 99999 } "
              "@import url(https://example.org/x.css); p { background: url(https://example.org/t.png) }")


class SettingsApplied(unittest.TestCase):
    def start(self, name, workspaces, settings=None):
        """The program for this test alone, stopped when the test ends."""
        own = types.SimpleNamespace(addClassCleanup=self.addCleanup)
        self.app = Program(own, name, workspaces, POSTWREN, ARTIFACTS, settings=settings)
        return self.app

    def stored(self):
        with open(f"{self.app.home.data_dir}/settings.json") as f:
            return json.load(f)

    def script(self, source, *args):
        return self.app.page.script(source, *args)

    def notice(self):
        return self.app.text("#notice-text") if self.app.shown("#notice") else None

    def click(self, css):
        """Clicks `css` with the mouse, once the notice line above the page, which moves
        the page down while it shows, has been dismissed as a person dismisses it."""
        if self.app.shown("#notice"):
            self.app.click_page("#notice-close")
            eventually(lambda: not self.app.shown("#notice"), what="the notice dismissed")
        self.app.click_page(css)

    def dialog(self):
        """The desktop's file dialog, once it shows: the program's other window."""
        def other():
            ids = self.app.display.run("xdotool", "search", "--onlyvisible", "--name", ".").stdout.split()
            others = [i for i in ids if i != self.app.window]
            return others[0] if others else None
        try:
            window = eventually(other, what="the file dialog")
        except AssertionError:
            self.app.screenshot("settings-applied-no-dialog")
            raise AssertionError(f"no file dialog; the page says: {self.notice()}") from None
        self.app.display.run("xdotool", "windowfocus", "--sync", window)
        self.app.display.settled(window)
        return window

    def answer_dialog(self, path, save=False):
        """Names `path` in the file dialog by keys, as a person types a path: in a save
        dialog into its name field (over the name it offers), else after Ctrl+L."""
        window = self.dialog()
        display = self.app.display
        display.run("xdotool", "key", "--window", window, "ctrl+a" if save else "ctrl+l")
        display.run("xdotool", "type", "--delay", "40", path)
        display.settled(window)
        display.run("xdotool", "key", "Return")
        eventually(lambda: window not in display.run("xdotool", "search", "--onlyvisible", "--name", ".").stdout.split(),
                   what="the dialog to close")

    def test_a_settings_file_written_before_the_start_opens_the_window_that_way(self):
        app = self.start("settings-applied-start", {"articles": {"applied.md": ARTICLE}}, settings={
            "editor": {"view_mode": "split", "dark_mode": True, "font_size": "20px", "custom_css": CUSTOM_CSS,
                       "count_status": True}})
        app.use_workspace("articles")
        eventually(lambda: app.shown('#article-list [data-path="applied.md"]'), what="the article list")
        app.open_article("applied.md")
        self.assertEqual(self.script("return document.getElementById('editor').dataset.mode"), "split")
        self.assertTrue(app.shown("#article-body") and app.shown("#article-preview"))
        self.assertEqual(self.script("return document.documentElement.dataset.theme"), "dark")
        eventually(lambda: '"dark"' in app.display.run("xprop", "-id", app.window, "_GTK_THEME_VARIANT").stdout,
                   what="the window's dark frame")
        eventually(lambda: self.script("return document.querySelector('#preview-content p')?.textContent")
                   == "Some words here, 和中文.", what="the preview")
        look = self.script("""
            const c = document.getElementById('preview-content');
            const p = c.querySelector('p'), h1 = c.querySelector('h1');
            const pane = document.getElementById('preview-scroller').getBoundingClientRect();
            const heading = h1.getBoundingClientRect();
            const outside = document.querySelector('#section-general h1');
            return {
              size: getComputedStyle(c).fontSize, colour: getComputedStyle(p).color,
              spacing: getComputedStyle(c).letterSpacing, background: getComputedStyle(p).backgroundImage,
              inside: heading.top >= pane.top && heading.left >= pane.left,
              pageSpacing: getComputedStyle(document.body).letterSpacing,
              pageColour: getComputedStyle(document.querySelector('#editor-empty p')).color,
              headingCovers: document.elementFromPoint(5, 5)?.closest('#preview-content') !== null,
            };""")
        self.assertEqual(look["size"], "20px")
        self.assertEqual(look["colour"], "rgb(1, 2, 3)")
        self.assertEqual(look["spacing"], "2px")
        self.assertEqual(look["background"], "none")
        # Nothing of the writer's CSS reaches the page: what it places fixed stays in the pane.
        self.assertTrue(look["inside"], look)
        self.assertFalse(look["headingCovers"], look)
        self.assertNotEqual(look["pageColour"], "rgb(1, 2, 3)")
        self.assertIn(look["pageSpacing"], ("normal", "0px"))
        eventually(lambda: app.text("#editor-count") == COUNT and app.shown("#editor-count"), what="the count")
        app.caret_to_end_of_body()
        app.type_keys("\nMore text")
        eventually(lambda: app.text("#editor-count") == "15 words · 64 characters", what="the count after typing")
        app.screenshot("settings-applied-start")

        # The HTML handed on carries the look inline, with the links listed at the end.
        app.click_page("#article-copy-html")
        eventually(lambda: self.notice() == "Copied applied.md as HTML.", what="the copy")
        html = app.display.run("xclip", "-selection", "clipboard", "-t", "text/html", "-o", timeout=20).stdout
        self.assertTrue(html.startswith('<section style="font-family: '), html)
        self.assertIn("font-size: 20px", html.split(">", 1)[0])
        self.assertIn('<p style="margin: 1em 0; color: rgb(1, 2, 3)">Some words here, 和中文.</p>', html)
        self.assertIn('<span class="reference-url" style="word-break: break-all">https://example.org/a</span>', html)
        self.assertNotIn("url(", html)

    def test_a_view_item_chosen_from_the_menu_opens_the_next_start(self):
        app = self.start("settings-applied-view", {"articles": {"applied.md": ARTICLE}})
        app.open_in_workspace("articles", "applied.md")
        self.assertEqual(self.script("return document.getElementById('editor').dataset.mode"), "edit")
        app.choose_from_menu("view/preview")
        eventually(lambda: self.stored()["editor"]["view_mode"] == "preview", what="the view mode kept")
        app.choose_from_menu("view/mobile")
        eventually(lambda: self.stored()["editor"]["preview_device"] == "mobile", what="the width kept")
        app.choose_from_menu("view/sync-scroll")
        eventually(lambda: self.stored()["editor"]["sync_scroll"] is False, what="the scrolling kept")
        # The rest of the section is as it was.
        self.assertEqual(self.stored()["editor"]["preview_target"], "document")
        app.close_window()
        eventually(app.ended, what="the program to end")
        app.start()
        app.open_article("applied.md")
        view = self.script("const e = document.getElementById('editor'); return [e.dataset.mode, e.dataset.device]")
        self.assertEqual(view, ["preview", "mobile"])
        self.assertFalse(app.shown("#article-body"))

    def test_the_window_commands_by_mouse(self):
        app = self.start("settings-applied-commands", {"articles": {"applied.md": ARTICLE}, "elsewhere": {}})
        home = app.home.path
        with open(f"{home}/elsewhere/notes.md", "w") as f:
            f.write("# From elsewhere\n\nImported words.\n")
        app.use_workspace("articles")
        eventually(lambda: app.shown('#article-list [data-path="applied.md"]'), what="the article list")

        # Import a file.
        self.click("#article-import")
        self.answer_dialog(f"{home}/elsewhere/notes.md")
        eventually(lambda: self.notice() == "Imported notes.md.", what="the import said")
        self.assertTrue(app.shown('#article-list [data-path="notes.md"]'))
        self.assertTrue(app.read("articles", "notes.md").endswith("Imported words.\n"))

        # New folder, in the Folders tree; the tree stays chosen in the settings.
        self.click("#tab-folders")
        self.click("#folder-new")
        self.click("#folder-input")
        app.type_keys("drafts/2025")
        self.click("#folder-form button[type=submit]")
        eventually(lambda: app.shown('#article-tree [data-path="drafts"]'), what="the new folder")
        self.assertTrue(os.path.isdir(f"{app.workspaces['articles']}/drafts/2025"))
        eventually(lambda: self.stored()["editor"]["article_list_view"] == "tree", what="the tree kept")

        # Export the open article as Markdown and as HTML.
        self.click("#tab-recent")
        app.open_article("applied.md")
        # The count beside the editor takes its place in the bar, moving the buttons, before
        # they are clicked.
        eventually(lambda: app.text("#editor-count") == COUNT, what="the editor's bar")
        self.click("#article-export-md")
        self.answer_dialog(f"{home}/elsewhere/out.md", save=True)
        eventually(lambda: os.path.exists(f"{home}/elsewhere/out.md"), what="the Markdown export")
        with open(f"{home}/elsewhere/out.md") as f:
            self.assertEqual(f.read(), "# Applied\n\nSome words here, 和中文.\n\n[a link](https://example.org/a)\n")
        self.click("#article-export-html")
        self.answer_dialog(f"{home}/elsewhere/out.html", save=True)
        eventually(lambda: os.path.exists(f"{home}/elsewhere/out.html"), what="the HTML export")
        with open(f"{home}/elsewhere/out.html") as f:
            self.assertEqual(f.read(), '<!doctype html>\n<html>\n<head>\n<meta charset="utf-8">\n<title>Applied</title>\n'
                             '</head>\n<body>\n<h1>Applied</h1>\n<p>Some words here, 和中文.</p>\n'
                             '<p><a href="https://example.org/a">a link</a></p>\n</body>\n</html>\n')

        # Settings: export them, import a file that is none (nothing changes, and why),
        # import one that is, and reset them after the question.
        self.click('#nav [data-view="settings"]')
        eventually(lambda: app.shown("#settings-export"), what="the settings screen")
        self.click("#settings-export")
        self.answer_dialog(f"{home}/elsewhere/settings-copy.json", save=True)
        eventually(lambda: os.path.exists(f"{home}/elsewhere/settings-copy.json"), what="the settings export")
        with open(f"{home}/elsewhere/settings-copy.json") as f:
            exported = json.load(f)
        self.assertEqual(exported["workspaceDir"], app.workspaces["articles"])
        before = self.stored()
        with open(f"{home}/elsewhere/broken.json", "w") as f:
            f.write('{"language": "en"}')
        self.click("#settings-import")
        self.answer_dialog(f"{home}/elsewhere/broken.json")
        eventually(lambda: (self.notice() or "").startswith("The settings were not imported, and nothing changed: "),
                   what="the failed import")
        self.assertIn("syncConcurrency", self.notice())
        self.assertEqual(self.stored(), before)
        exported["editor"]["viewMode"] = "preview"
        exported["editor"]["darkMode"] = True
        with open(f"{home}/elsewhere/settings-copy.json", "w") as f:
            json.dump(exported, f)
        self.click("#settings-import")
        self.answer_dialog(f"{home}/elsewhere/settings-copy.json")
        eventually(lambda: self.stored()["editor"]["dark_mode"] is True, what="the import")
        eventually(lambda: self.script("return document.documentElement.dataset.theme") == "dark",
                   what="the page dark after the import")
        self.click("#settings-reset")
        question = app.wait_question("the reset")
        for named in ("workspace", "pairing token", "articles, blog accounts and plugins stay"):
            self.assertIn(named, question)
        app.choose("reset")
        eventually(lambda: self.stored().get("workspace_dir") is None and self.stored()["editor"]["view_mode"] == "split",
                   what="the settings reset")
        self.assertIs(self.stored()["editor"]["dark_mode"], False)
        eventually(lambda: self.script("return document.documentElement.dataset.theme") == "light",
                   what="the page light again")
        self.click('#nav [data-view="articles"]')
        eventually(lambda: app.text("#workspace-path") == "No workspace chosen", what="no workspace")
        app.screenshot("settings-applied-reset")


if __name__ == "__main__":
    unittest.main(verbosity=2)
