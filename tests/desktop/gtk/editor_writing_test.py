"""Writing Markdown in the article's body in the program's real window, on a private X
display: the Format and Insert items picked from the native menu bar on the lines and
selections where they used to give wrong Markdown, lists and quotes continued by Enter,
items nested by Tab and Shift+Tab and Escape then Tab leaving the body, and find and
replace by Ctrl+F and Ctrl+H (next, previous, match case, whole word, regular
expression, replace, replace all) in a small article and in a 5 MB one, with the panel
in the page's light and dark colours. Keys are typed with xdotool at a person's pace;
the panel's boxes are clicked with the mouse.

One program start serves every check; each opens an article of its own.

usage: editor_writing_test.py POSTWREN ARTIFACT_FOLDER
"""

import sys
import unittest

from desktop_tools import exit_unless_tools

if __name__ == "__main__":
    exit_unless_tools("editor_writing")

from desktop_session import eventually  # noqa: E402 (needs gi)
from program_session import Program  # noqa: E402

POSTWREN = sys.argv.pop(1)
ARTIFACTS = sys.argv.pop(1)

PARAGRAPH = ("The river bends twice before the mill, and the road follows it as far as the bridge, "
             "where the old toll house stands empty.\n\n")
# About 5 MB, with one word to find near its end.
NEEDLE_AT = 4_900_000
BIG = "# Big\n\n" + PARAGRAPH * (NEEDLE_AT // len(PARAGRAPH)) + "The needle.\n\n" + PARAGRAPH * 900

# The keys that xdotool presses as keys; every other step is typed as text.
KEYS = {"Return", "Tab", "shift+Tab", "Escape", "Home", "End", "Right", "ctrl+Right", "shift+Right",
        "ctrl+shift+Right", "shift+Home", "F3", "shift+F3", "shift+Return"}

# The menu's cases: the line typed, the keys that place the caret or select, the menu
# item, the text it makes, then what typing goes on to make there.
TABLE = "| Column | Column |\n| --- | --- |\n| | |\n"
MENU_CASES = [
    ("## Title line", ["End"], "format/heading", "Title line", "!", "Title line!"),
    ("# Title line", ["End"], "format/heading", "## Title line", "!", "## Title line!"),
    ("> quoted", ["End"], "format/quote", "quoted", "!", "quoted!"),
    ("- a", ["End"], "format/unordered-list", "a", "!", "a!"),
    ("1. a", ["End"], "format/ordered-list", "a", "!", "a!"),
    ("Some text", ["Home", "ctrl+Right"], "insert/table", f"Some text\n\n{TABLE}", "Name",
     f"Some text\n\n{TABLE.replace('Column', 'Name', 1)}"),
    # "text " selected, the blank after it too.
    ("Some text here", ["Home", "ctrl+Right", "Right", "ctrl+shift+Right", "shift+Right"], "format/bold",
     "Some **text** here", "word", "Some **word** here"),
    ("https://example.org", ["shift+Home"], "format/link", "[](https://example.org)", "site",
     "[site](https://example.org)"),
]

# Lists and quotes: the steps, and the text they make.
LIST_CASES = [
    (["- item", "Return", "next"], "- item\n- next"),
    (["1. first", "Return", "second"], "1. first\n2. second"),
    (["> quoted", "Return", "more"], "> quoted\n> more"),
    # Enter on the empty item ends the list; the next Enter is a plain one.
    (["- item", "Return", "Return", "Return", "after"], "- item\n\nafter"),
    (["- one", "Return", "two", "Tab"], "- one\n    - two"),
    (["1. one", "Return", "two", "Tab", "!"], "1. one\n    1. two!"),
    (["- one", "Return", "two", "Tab", "shift+Tab", "!"], "- one\n- two!"),
]

FIND_TEXT = "alpha beta Alpha gamma alphabet alpha"

# The small articles, one for each check that types over its body.
SMALL = ("menu.md", "lists.md", "leaving.md", "find.md", "colours.md")


class EditorWriting(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        files = {**{name: "# Notes\n" for name in SMALL}, "big.md": BIG}
        cls.app = Program(cls, "editor-writing", {"notes": files}, POSTWREN, ARTIFACTS)
        cls.app.use_workspace("notes")
        eventually(lambda: cls.app.shown(f'#article-list [data-path="{SMALL[0]}"]'), what="the article list")

    def setUp(self):
        # What a check before left unsaved in its article would be asked about on the
        # next opening.
        self.app.save_unsaved()

    def body_is(self, text, what):
        try:
            eventually(lambda: self.app.editor_text() == text, timeout=20, what=what)
        except AssertionError:
            self.assertEqual(self.app.editor_text(), text, what)

    def write(self, steps):
        """Presses or types each step into the focused field, as a person does."""
        for step in steps:
            if step in KEYS:
                self.app.keys(step)
            else:
                self.app.type_keys(step)

    def start_afresh(self):
        """Clicks into the body and selects all of it, with Ctrl+A, to be typed over."""
        self.app.click_page("#article-body")
        self.app.keys("ctrl+a")

    def focus_in(self, css):
        return self.app.page.script("return Boolean(document.querySelector(arguments[0])"
                                    "?.contains(document.activeElement))", css)

    def selection(self):
        return self.app.page.body("const { from, to } = view.state.selection.main; return [from, to];")

    def selection_is(self, expected, what):
        eventually(lambda: self.selection() == expected, timeout=20, what=what)

    def test_format_and_insert_from_the_menu(self):
        self.app.open_article("menu.md")
        for line, placing, item, made, typed, then in MENU_CASES:
            with self.subTest(item=item, line=line):
                self.start_afresh()
                self.write([line, *placing])
                self.app.choose_from_menu(item)
                self.body_is(made, f"{item} on {line!r}")
                self.write([typed])
                self.body_is(then, f"typing after {item} on {line!r}")
        self.app.screenshot("editor-writing-menu")

    def test_enter_continues_lists_and_tab_nests_them(self):
        self.app.open_article("lists.md")
        for steps, made in LIST_CASES:
            with self.subTest(steps=steps):
                self.start_afresh()
                self.write(steps)
                self.body_is(made, f"{steps}")
                self.assertTrue(self.focus_in("#article-body"), "the body keeps the focus")

    def test_escape_then_tab_leaves_the_body(self):
        self.app.open_article("leaving.md")
        self.start_afresh()
        self.write(["- one", "Return", "two", "Escape", "Tab"])
        eventually(lambda: not self.focus_in("#article-body"), timeout=20, what="the focus to leave the body")
        self.assertEqual(self.app.editor_text(), "- one\n- two")

    def click_panel(self, name):
        self.app.click_page(f'.cm-search [name="{name}"]')

    def test_find_and_replace(self):
        app = self.app
        app.open_article("find.md")
        self.start_afresh()
        self.write([FIND_TEXT, "Home"])
        app.keys("ctrl+f")
        eventually(lambda: self.focus_in('.cm-search [name="search"]'), timeout=20, what="the find field")
        self.write(["alpha", "Return"])
        self.selection_is([0, 5], "the first match")
        self.write(["Return"])
        self.selection_is([11, 16], "the next match, in any case")
        self.write(["Return"])
        self.selection_is([23, 28], "the match inside a word")
        self.write(["shift+Return"])
        self.selection_is([11, 16], "the match before")
        app.screenshot("editor-writing-find")

        self.click_panel("case")
        self.write(["F3"])
        self.selection_is([23, 28], "the next match of the same case")
        self.write(["F3"])
        self.selection_is([32, 37], "the last match")
        self.write(["F3"])
        self.selection_is([0, 5], "the first match again, from the top")
        self.click_panel("word")
        self.write(["F3"])
        self.selection_is([32, 37], "the next whole word")
        self.click_panel("re")
        self.click_panel("search")
        app.keys("ctrl+a")
        self.write(["g\\w+a", "F3"])
        self.selection_is([17, 22], "the regular expression's match")

        app.keys("ctrl+h")
        eventually(lambda: self.focus_in('.cm-search [name="replace"]'), timeout=20, what="the replace field")
        self.write(["delta", "Return"])
        self.body_is("alpha beta Alpha delta alphabet alpha", "the match replaced")
        self.click_panel("search")
        app.keys("ctrl+a")
        self.write(["alpha"])
        self.click_panel("replaceAll")
        self.body_is("delta beta Alpha delta alphabet delta", "every whole word of that case replaced")
        app.screenshot("editor-writing-replace")
        app.keys("Escape")
        eventually(lambda: not app.shown(".cm-search"), timeout=20, what="the panel to close")
        self.assertTrue(self.focus_in("#article-body"), "the body has the focus back")
        app.keys("ctrl+z")
        self.body_is("alpha beta Alpha delta alphabet alpha", "Replace All undone in one step")

        # Ctrl+H with the panel closed opens it at the replace field.
        app.keys("ctrl+h")
        eventually(lambda: self.focus_in('.cm-search [name="replace"]'), timeout=20, what="Ctrl+H's replace field")
        app.keys("Escape")
        eventually(lambda: not app.shown(".cm-search"), timeout=20, what="the panel to close again")

    def panel_colours(self):
        """The panel's background and the page's own panel colour (a current tab)."""
        return self.app.page.script(
            "const of = (css) => getComputedStyle(document.querySelector(css)).backgroundColor;"
            "return [of('.cm-panels'), of('#nav button[aria-current=page]'), of('.cm-search [name=search]'),"
            "  of('.frame')];")

    def test_the_panel_in_light_and_dark(self):
        app = self.app
        app.open_article("colours.md")
        app.click_page("#article-body")
        app.keys("ctrl+f")
        eventually(lambda: app.shown(".cm-search"), timeout=20, what="the panel")
        light = self.panel_colours()
        self.assertEqual(light[0], light[1], "the panel in the page's light panel colour")
        self.assertEqual(light[2], light[3], "the find field in the page's light surface")
        app.screenshot("editor-writing-find-light")
        # The appearance as the Settings screen sets it; light again after the check,
        # whatever it finds.
        self.addCleanup(app.page.choose, "#settings-appearance", "light")
        app.page.choose("#settings-appearance", "dark")
        eventually(lambda: self.panel_colours() != light, timeout=20, what="the dark colours")
        dark = self.panel_colours()
        self.assertEqual(dark[0], dark[1], "the panel in the page's dark panel colour")
        self.assertEqual(dark[2], dark[3], "the find field in the page's dark surface")
        app.screenshot("editor-writing-find-dark")
        app.keys("Escape")

    def test_find_and_replace_in_a_5_mb_article(self):
        app = self.app
        app.open_article("big.md")
        app.click_page("#article-body")
        app.keys("ctrl+Home")
        app.keys("ctrl+f")
        eventually(lambda: self.focus_in('.cm-search [name="search"]'), timeout=60, what="the find field")
        self.write(["needle", "Return"])
        at = BIG.index("needle")
        eventually(lambda: app.answering(self.selection) == [at, at + 6], timeout=120, what="the needle found")
        eventually(lambda: app.page.body("return view.contentDOM.textContent.includes('The needle.');"),
                   timeout=60, what="the needle's line drawn")
        app.display.settled(app.window)
        app.screenshot("editor-writing-find-5mb")
        app.keys("ctrl+h")
        eventually(lambda: self.focus_in('.cm-search [name="replace"]'), timeout=60, what="the replace field")
        self.write(["pin", "Return"])
        eventually(lambda: app.answering(lambda: app.page.body(
            "return view.state.sliceDoc(args[0] - 4, args[0] + 4);", at)) == "The pin.", timeout=120,
            what="the needle replaced")
        self.assertEqual(app.page.body("return view.state.doc.length;"), len(BIG) - 3)


if __name__ == "__main__":
    unittest.main(verbosity=2)
