"""Typed text outlives its folder moving, in the program's real window on a private X
display and session bus, with articles of 30 KB, 300 KB and 5 MB: the workspace folder
renamed or removed while an article holds unsaved text (its recovery copy goes on
following the keys, a save says why it cannot write, the close question offers to keep
the text for later, choosing the folder where it is now offers the text back into it,
also after a kill -9); and an article renamed with unsaved text, the program killed a
moment later, offers its text back under its new name. Keys go through xdotool at a
person's pace, another program (this test) moves the folders, signals go to the real
process, the page is read through WebDriver.

usage: workspace_moves_test.py POSTWREN ARTIFACT_FOLDER
"""

import os
import shutil
import sys
import time
import unittest

from desktop_tools import exit_unless_tools

if __name__ == "__main__":
    exit_unless_tools("workspace_moves", modules={"Xlib": "python3-xlib"})

from desktop_session import eventually  # noqa: E402 (needs gi)
from program_session import Program  # noqa: E402
from recovery_store import kept_body  # noqa: E402

POSTWREN = sys.argv.pop(1)
ARTIFACTS = sys.argv.pop(1)

SIZES = (30_000, 300_000, 5_000_000)
SOON = 60
TYPED = 180
PARAGRAPH = ("The river bends twice before the mill, and the road follows it as far as the bridge, "
             "where the old toll house stands empty.\n\n")
# How long after a rename the program is killed.
RENAME_DELAYS = ("0.1", "0.3")
BEFORE = " beforeRENAME"
AFTER = " afterRENAME"


def article(title, size):
    return f"# {title}\n\n" + PARAGRAPH * (size // len(PARAGRAPH) + 1)


def gone_text(folder):
    return (f"Not saved: the workspace folder {folder} is gone (moved or removed). Your text is kept; choose the "
            "folder where it is now, or another, and save again.")


class WorkspaceMoves(unittest.TestCase):
    """One home, started again where a check kills the program; each check chooses the
    workspace and opens the article it needs itself."""

    @classmethod
    def setUpClass(cls):
        workspaces = {f"ws-{size}": {"w.md": article(f"Moved {size}", size)} for size in SIZES}
        workspaces.update({f"removed-{size}": {f"w-{size}.md": article("Removed", size)} for size in SIZES})
        workspaces["elsewhere"] = {"other.md": "# Another workspace\n"}
        workspaces.update({f"killed-{size}": {"w.md": article("Killed", size)} for size in SIZES})
        workspaces["renames"] = {f"r-{delay}-{size}.md": article(f"Renamed {delay}", size)
                                 for delay in RENAME_DELAYS for size in SIZES}
        cls.app = Program(cls, "workspace-moves", workspaces, POSTWREN, ARTIFACTS)

    # --- helpers ---

    def body_text(self):
        return self.app.answering(self.app.editor_text, "")

    def notice(self):
        return self.app.page.script("const n = document.getElementById('notice');"
                                    "return n.hidden ? null : document.getElementById('notice-text').textContent;")

    def open_at_end(self, folder, relative):
        """Opens `relative` of the workspace `folder` with the caret at the end of its body;
        a notice left up from before (the last save's confirmation) is dismissed, so that
        what the page says from here on is about this text."""
        app = self.app
        app.open_in_workspace(folder, relative)
        app.page.dismiss_notice()
        app.caret_to_end_of_body()

    def type_into_body(self, text):
        before = self.body_text()
        self.app.type_keys(text, 80)
        eventually(lambda: self.body_text() == before + text, timeout=TYPED, what="the typed words")

    def copy_holds(self, relative, ending):
        """Waits until the recovery copy of `relative` holds the text up to its `ending`,
        which the page keeps within a second of the last key."""
        eventually(lambda: (kept_body(self.app.home.data_dir, relative) or "").endswith(ending), timeout=TYPED,
                   what=f"the copy of {relative} up to {ending!r}")

    def keeps_answered(self):
        """Waits until the page has the answer to every keep of the copy it sent: a keep
        that failed is reported by then."""
        self.app.page.body("await (await import('/views/recovery.js')).idle(); return true;")

    def moved(self, folder):
        """Where the test moved `folder` to; the program's workspace names it there from now on."""
        path = self.app.workspaces[folder]
        self.app.workspaces[f"{folder}-moved"] = f"{path}-moved"
        os.rename(path, f"{path}-moved")
        return path

    def moved_while_typing(self, folder):
        """Types BEFORE into w.md of `folder`, moves the folder away and types AFTER; once
        the copy holds both, gives the folder's old place and the editor's text."""
        self.open_at_end(folder, "w.md")
        self.type_into_body(BEFORE)
        self.copy_holds("w.md", BEFORE)
        old = self.moved(folder)
        self.type_into_body(AFTER)
        typed = self.body_text()
        self.copy_holds("w.md", BEFORE + AFTER)
        return old, typed

    def restore_offered(self, relative, old_place=None):
        """Waits for the offer of `relative`'s kept text (naming `old_place` when its
        workspace is gone), which leaves the keys in the editor, and restores it."""
        app = self.app
        offer = eventually(app.question, timeout=SOON, what="the kept text offered")
        self.assertIn(f"{relative} has text that was not saved", offer)
        if old_place:
            self.assertIn(f"in {old_place}, a folder that is gone (moved or removed)", offer)
        self.assertFalse(app.question_takes_focus())
        app.choose("restore")

    def save(self):
        self.app.keys("ctrl+s")
        eventually(lambda: self.app.dirty() == "Saved", timeout=SOON, what="the save")

    def on_disk(self, folder, relative):
        with open(os.path.join(self.app.workspaces[folder], relative), encoding="utf-8") as f:
            return f.read()

    # --- the checks ---

    def test_a_workspace_renamed_under_unsaved_text(self):
        app = self.app
        for size in SIZES:
            with self.subTest(size=size):
                folder = f"ws-{size}"
                # Keeping the copy needs no workspace folder: nothing went wrong to say.
                old, typed = self.moved_while_typing(folder)
                self.keeps_answered()
                self.assertIsNone(self.notice())

                app.keys("ctrl+s")
                eventually(lambda: self.notice() == gone_text(old), timeout=SOON, what="why it was not saved")
                self.assertEqual(app.dirty(), "Unsaved changes")

                # The close question offers no save that fails, and keeps the text by default.
                app.close_window()
                question = app.wait_question("the close")
                self.assertIn(f"the workspace folder {old} is gone", question)
                self.assertEqual(app.page.script("return [...document.querySelectorAll('#question-choices button')]"
                                                 ".map((b) => b.dataset.choice)"), ["keep", "discard", "cancel"])
                app.choose("cancel")

                # Choosing the folder where it is now asks nothing and offers the text back.
                app.use_workspace(f"{folder}-moved")
                self.restore_offered("w.md", old)
                eventually(lambda: self.body_text() == typed, timeout=SOON, what="the text restored")
                self.assertEqual(app.text("#editor-path"), "w.md")
                self.save()
                self.assertTrue(self.on_disk(f"{folder}-moved", "w.md").endswith(BEFORE + AFTER))

    def test_a_workspace_removed_under_unsaved_text(self):
        app = self.app
        for size in SIZES:
            with self.subTest(size=size):
                folder, relative = f"removed-{size}", f"w-{size}.md"
                self.open_at_end(folder, relative)
                self.type_into_body(BEFORE)
                shutil.rmtree(app.workspaces[folder])
                self.type_into_body(AFTER)
                typed = self.body_text()
                app.keys("ctrl+s")
                eventually(lambda: self.notice() == gone_text(app.workspaces[folder]), timeout=SOON,
                           what="why it was not saved")
                # Another workspace: the text comes with it, as a new article where it has none.
                app.use_workspace("elsewhere")
                self.restore_offered(relative, app.workspaces[folder])
                eventually(lambda: self.body_text() == typed, timeout=SOON, what="the text restored")
                self.assertEqual(app.dirty(), "Unsaved changes")
                self.save()
                self.assertTrue(self.on_disk("elsewhere", relative).endswith(BEFORE + AFTER))
                self.assertEqual(self.on_disk("elsewhere", "other.md"), "# Another workspace\n")

    def test_a_kill_after_the_workspace_moved(self):
        app = self.app
        for size in SIZES:
            with self.subTest(size=size):
                folder = f"killed-{size}"
                old, typed = self.moved_while_typing(folder)
                app.crash()
                app.start()
                # The workspace it was kept for is named, and its text offered in the one chosen.
                offer = eventually(app.question, timeout=SOON, what="the kept text offered")
                self.assertIn(f"in {old}, a folder that is gone", offer)
                app.choose("cancel")
                app.use_workspace(f"{folder}-moved")
                self.restore_offered("w.md", old)
                eventually(lambda: self.body_text() == typed, timeout=SOON, what="the text restored")
                self.save()
                self.assertTrue(self.on_disk(f"{folder}-moved", "w.md").endswith(BEFORE + AFTER))

    def test_a_kill_right_after_a_rename_keeps_the_text_under_its_new_name(self):
        app = self.app
        for delay in RENAME_DELAYS:
            for size in SIZES:
                with self.subTest(delay=delay, size=size):
                    old, new = f"r-{delay}-{size}.md", f"renamed-{delay}-{size}.md"
                    self.open_at_end("renames", old)
                    self.type_into_body(" unsaved before the rename")
                    self.copy_holds(old, " unsaved before the rename")
                    typed = self.body_text()
                    app.page.click("#article-rename")
                    app.keys("ctrl+a")
                    app.type_keys(new, 60)
                    app.keys("Return")
                    eventually(lambda: app.text("#editor-path") == new, timeout=SOON, what="the rename")
                    time.sleep(float(delay))
                    app.crash()
                    app.start()
                    self.restore_offered(new)
                    eventually(lambda: self.body_text() == typed, timeout=SOON, what="the text restored")
                    self.assertEqual(app.text("#editor-path"), new)
                    self.save()
                    self.assertTrue(self.on_disk("renames", new).endswith(" unsaved before the rename"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
