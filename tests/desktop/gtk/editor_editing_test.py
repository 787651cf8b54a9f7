"""The article's body as a writer edits it in the program's real window, on a private X
display: keys typed with xdotool at a person's pace, the formatting shortcuts and the
Format, Insert and Edit items picked from the native menu bar, undo and redo by keys
and by the menu, Select All and Copy of a long article by the menu, and the split view's
preview following what was typed.

One program start serves every check; each opens an article of its own.

usage: editor_editing_test.py POSTWREN ARTIFACT_FOLDER
"""

import sys
import unittest

from desktop_tools import exit_unless_tools

if __name__ == "__main__":
    exit_unless_tools("editor_editing", modules={"Xlib": "python3-xlib"})

from desktop_session import eventually  # noqa: E402 (needs gi)
from program_session import Program  # noqa: E402

POSTWREN = sys.argv.pop(1)
ARTIFACTS = sys.argv.pop(1)

NOTES = "# Notes\n\n"
# Far longer than the editor draws at once.
LONG = "# Long\n\n" + "".join(f"Line {n} of a long chapter, with *emphasis* and `code`.\n\n" for n in range(4000))


class EditorEditing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        files = {"formatting.md": NOTES, "undo.md": NOTES, "insert.md": NOTES, "long.md": LONG, "split.md": LONG}
        cls.app = Program(cls, "editor-editing", {"notes": files}, POSTWREN, ARTIFACTS)
        cls.app.use_workspace("notes")
        eventually(lambda: cls.app.shown('#article-list [data-path="formatting.md"]'), what="the article list")

    def setUp(self):
        # What a check before left unsaved in its article would be asked about on the
        # next opening; the editor alone, as the program starts.
        app = self.app
        app.save_unsaved()
        if app.page.script("return document.getElementById('editor').dataset.mode ?? 'edit'") != "edit":
            app.choose_from_menu("view/edit")
            eventually(lambda: app.page.script("return document.getElementById('editor').dataset.mode") == "edit",
                       timeout=20, what="the editor alone")

    def body_is(self, text, what):
        try:
            eventually(lambda: self.app.editor_text() == text, timeout=20, what=what)
        except AssertionError:
            self.assertEqual(self.app.editor_text(), text, what)

    def format_a_word(self, relative):
        """Opens `relative` (NOTES), types a word at its end and formats it: bold from the
        Format menu, the same item again to take it off, italics by Ctrl+I. Four steps to
        undo, the body then NOTES + "*word*"."""
        app = self.app
        app.open_article(relative)
        app.caret_to_end_of_body()
        app.type_keys("word")
        self.body_is(NOTES + "word", "the typed word")
        self.assertEqual(app.dirty(), "Unsaved changes")
        app.keys("ctrl+shift+Left")
        app.choose_from_menu("format/bold")
        self.body_is(NOTES + "**word**", "bold from the Format menu")
        # The same item again takes the marks off; the shortcut puts them back.
        app.choose_from_menu("format/bold")
        self.body_is(NOTES + "word", "bold taken off")
        app.keys("ctrl+i")
        self.body_is(NOTES + "*word*", "italics by Ctrl+I")

    def test_typing_and_formatting_by_keys_and_by_the_menu(self):
        self.format_a_word("formatting.md")
        self.app.screenshot("editor-editing-italics")

    def test_undo_and_redo_by_keys_and_by_the_menu(self):
        app = self.app
        self.format_a_word("undo.md")
        app.keys("ctrl+z")
        self.body_is(NOTES + "word", "Ctrl+Z")
        app.keys("ctrl+shift+z")
        self.body_is(NOTES + "*word*", "Ctrl+Shift+Z")
        app.choose_from_menu("edit/undo")
        self.body_is(NOTES + "word", "Edit › Undo")
        app.choose_from_menu("edit/redo")
        self.body_is(NOTES + "*word*", "Edit › Redo")

    def test_insert_items_and_their_undo(self):
        app = self.app
        self.format_a_word("insert.md")
        app.keys("ctrl+End")
        app.choose_from_menu("insert/horizontal-rule")
        eventually(lambda: app.editor_text().startswith(NOTES + "*word*\n\n---"), timeout=20, what="the rule")
        app.choose_from_menu("insert/table")
        eventually(lambda: "| --- |" in app.editor_text(), timeout=20, what="the table")
        app.keys("ctrl+z", "ctrl+z")
        self.body_is(NOTES + "*word*", "both insertions undone")
        # Italics, bold taken off, bold, the typed word: back to what the file holds,
        # nothing is unsaved.
        app.keys("ctrl+z", "ctrl+z", "ctrl+z", "ctrl+z")
        self.body_is(NOTES, "every edit undone")
        eventually(lambda: app.dirty() == "Saved", timeout=20, what="the editor clean again")

    def test_select_all_and_copy_from_the_menu_take_the_whole_long_article(self):
        app = self.app
        app.open_article("long.md")
        app.caret_to_end_of_body()
        app.choose_from_menu("edit/select-all")
        app.choose_from_menu("edit/copy")

        def copied():
            return app.display.run("xclip", "-selection", "clipboard", "-o", timeout=20, check=False).stdout

        eventually(lambda: copied() == LONG, timeout=20, what="the whole article on the clipboard")

    def test_the_split_view_follows_what_was_typed(self):
        app = self.app
        app.open_article("split.md")
        app.choose_from_menu("view/split")
        eventually(lambda: app.page.script("return document.querySelector('#preview-content h1')?.textContent")
                   == "Long", timeout=30, what="the preview")
        app.page.click("#article-body")
        app.keys("ctrl+Home", "End")
        app.type_keys(" chapter")
        eventually(lambda: app.page.script("return document.querySelector('#preview-content h1')?.textContent")
                   == "Long chapter", timeout=30, what="the preview after the pause")
        app.screenshot("editor-editing-split")


if __name__ == "__main__":
    unittest.main(verbosity=2)
