"""The page's context menus, and the keys that reload a browser's page, in the
program's real window on a private X display: a right click on the page's background
shows no menu (a browser's, with Back, Forward, Stop and Reload, would load the page
anew and lose the view and the undo history), F5 and Ctrl+R reload nothing, and a right
click in a text field or in the article's body shows the edit menu, whose Select All
and Copy work. Clicks with xdotool's right button, the menu's entries by keys.

One program start serves every check; each opens what it clicks on (an article, or
none) itself.

usage: context_menu_test.py POSTWREN ARTIFACT_FOLDER
"""

import sys
import unittest

from desktop_tools import exit_unless_tools

if __name__ == "__main__":
    exit_unless_tools("context_menu")

from desktop_session import eventually  # noqa: E402 (needs gi)
from program_session import Program  # noqa: E402

POSTWREN = sys.argv.pop(1)
ARTIFACTS = sys.argv.pop(1)

# Counts what reaches the page (keys other than Ctrl, Shift and Alt), and marks the page
# as it was loaded: a page loaded anew has no mark.
WATCH = ("window.seen = { menus: 0, keys: 0 };"
         "document.addEventListener('contextmenu', () => { window.seen.menus += 1; }, true);"
         "document.addEventListener('keydown', (e) => {"
         "  if (!['Control', 'Shift', 'Alt'].includes(e.key)) window.seen.keys += 1; }, true);"
         "return true;")


class ContextMenu(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # "blank" holds no article: choosing it leaves no article open.
        workspaces = {"notes": {"title.md": "# Notes\n", "body.md": "# Notes\n"}, "blank": {}}
        cls.app = Program(cls, "context-menu", workspaces, POSTWREN, ARTIFACTS)
        cls.app.page.script(WATCH)

    def setUp(self):
        # What a check before left unsaved in its article would be asked about on the
        # next opening.
        self.app.save_unsaved()

    def tearDown(self):
        # A menu left open holds the keyboard and the mouse.
        for _ in range(3):
            if not self.app.popups():
                break
            self.menu_keys("Escape")

    def seen(self, what):
        """How many context menu requests or keydowns the page has seen since WATCH;
        None once the page was loaded anew."""
        return self.app.page.script("return window.seen ? window.seen[arguments[0]] : null;", what)

    def menu_keys(self, *keys):
        """Keys for an open menu, which holds the keyboard: pressed on the display."""
        self.app.display.run("xdotool", "sleep", "0.3", "key", "--delay", "150", *keys)

    def right_click(self, css, left=None):
        """A right click on a page element, once the page has had it."""
        before = self.seen("menus")
        self.app.click_page(css, button=3, left=left)
        eventually(lambda: self.seen("menus") == before + 1, timeout=20, what=f"the right click on {css}")

    def edit_menu_opens(self, css, left):
        menus = len(self.app.popups())
        self.right_click(css, left)
        eventually(lambda: len(self.app.popups()) > menus, timeout=20, what=f"the edit menu of {css}")

    def test_no_menu_on_the_page_background(self):
        app = self.app
        # The editor's empty place, with no article open.
        app.go_to_workspace("blank")
        eventually(lambda: app.shown("#editor-empty"), what="no article open")
        menus = app.popups()
        self.right_click("#editor-empty")
        app.display.settled("root")
        app.screenshot("context-menu-background")
        self.assertEqual(app.popups(), menus, "no menu opened")
        # Where the browser's menu had Reload as its first entry.
        self.menu_keys("Down", "Return")
        app.display.settled("root")
        self.assertIsNotNone(self.seen("menus"), "the page was not loaded again")

    def test_no_key_reloads_the_page(self):
        app = self.app
        before = self.seen("keys")
        keys = ["F5", "ctrl+r", "ctrl+shift+r", "shift+F5", "ctrl+F5"]
        app.keys(*keys)
        eventually(lambda: self.seen("keys") in (None, before + len(keys)), timeout=20, what="the keys to arrive")
        app.display.settled(app.window)
        self.assertEqual(self.seen("keys"), before + len(keys), "the page was not loaded again")

    def test_a_text_field_keeps_its_edit_menu(self):
        app = self.app
        app.go_to_article("notes", "title.md")
        app.click_page("#fm-title")
        app.keys("ctrl+a")
        app.type_keys("Hello world")
        eventually(lambda: app.value("#fm-title") == "Hello world", timeout=20, what="the typed title")
        self.edit_menu_opens("#fm-title", left=20)
        app.screenshot("context-menu-text-field")
        # Select All is the menu's last entry.
        self.menu_keys("Up", "Return")
        eventually(lambda: app.page.script("const f = document.getElementById('fm-title');"
                                           "return [f.selectionStart, f.selectionEnd];") == [0, 11],
                   timeout=20, what="Select All from the menu")
        self.edit_menu_opens("#fm-title", left=20)
        # Cut, then Copy.
        self.menu_keys("Down", "Down", "Return")

        def copied():
            return app.display.run("xclip", "-selection", "clipboard", "-o", timeout=20, check=False).stdout

        eventually(lambda: copied() == "Hello world", timeout=20, what="Copy from the menu")
        self.assertEqual(app.value("#fm-title"), "Hello world")

    def test_the_body_keeps_its_edit_menu(self):
        app = self.app
        app.go_to_article("notes", "body.md")
        app.page.click("#article-body")
        app.keys("ctrl+a")
        app.type_keys("Body text")
        eventually(lambda: app.editor_text() == "Body text", timeout=20, what="the typed body")
        self.edit_menu_opens("#article-body .cm-line", left=30)
        app.screenshot("context-menu-body")
        self.menu_keys("Up", "Return")
        eventually(lambda: app.page.body("const { from, to } = view.state.selection.main; return [from, to];")
                   == [0, 9], timeout=20, what="Select All in the body from the menu")
        self.assertIsNotNone(self.seen("menus"), "the page was never loaded again")


if __name__ == "__main__":
    unittest.main(verbosity=2)
