"""The writer's keys and the questions the page asks, in the program's real window on a
private X display and session bus, with articles of 30 KB, 300 KB and 5 MB: a question
the writer did not ask for (another program changed the open file) waits beside the
text while the keys go on into the editor at the caret; a question the writer's own
action raised takes the focus on Cancel, and no key that types text answers it; a file
taken in keeps the caret and the view where they were in the text; Take theirs keeps
the writer's text and fields as a version, and Ctrl+Z brings both back as one step;
Delete names the unsaved changes it throws away; and a save that cannot write says
"Not saved", the article and why, while a side effect after a save that wrote (its
version) is no failed save. Keys go through xdotool at a person's pace, another program
is this test writing the files, the page is read through WebDriver.

usage: questions_test.py POSTWREN ARTIFACT_FOLDER
"""

import os
import sqlite3
import sys
import time
import unittest

from desktop_tools import exit_unless_tools

if __name__ == "__main__":
    exit_unless_tools("questions", modules={"Xlib": "python3-xlib"})

from desktop_session import OtherProgramWindow, eventually  # noqa: E402 (needs gi)
from program_session import Program  # noqa: E402

POSTWREN = sys.argv.pop(1)
ARTIFACTS = sys.argv.pop(1)

SIZES = (30_000, 300_000, 5_000_000)
# How long a change the page makes at once may take on a loaded machine.
SOON = 60
# How long words typed into a large article may take to reach it.
TYPED = 180
PARAGRAPH = ("The river bends twice before the mill, and the road follows it as far as the bridge, "
             "where the old toll house stands empty.\n\n")
# What the writer types on, at 110 ms a key, while the page finds the change on disk.
SENTENCE = " and so the writer goes on typing words"
APPENDED = "A line another program appended.\n"


def article(title, size, front=""):
    return front + f"# {title}\n\n" + PARAGRAPH * (size // len(PARAGRAPH) + 1)


def shared(title, summary, last, size):
    """An article of about `size` bytes with a title and a summary in its front matter."""
    return (f"---\ntitle: {title}\nsummary: {summary}\n---\n\n# Shared\n\n" + PARAGRAPH * (size // len(PARAGRAPH))
            + last)


# Counts the keydowns that reach the page from the desktop, before the page's own
# handlers (a question's among them) can stop them; gives the count so far.
KEYS_SEEN = ("if (window.testKeysSeen === undefined) { window.testKeysSeen = 0;"
             "  window.addEventListener('keydown', (e) => { if (e.isTrusted) window.testKeysSeen += 1; }, true); }"
             "return window.testKeysSeen;")


class Questions(unittest.TestCase):
    """One start serves the checks, and a check that ends the program leaves it to be
    started again for the next; each works on files of its own."""

    @classmethod
    def setUpClass(cls):
        files = {"doomed.md": article("Doomed", 1000), "folder.md": article("Folder", 1000),
                 "moved.md": article("Moved", 1000), "versioned.md": article("Versioned", 1000)}
        for size in SIZES:
            files[f"typing-{size}.md"] = article(f"Typing {size}", size)
            files[f"take-{size}.md"] = article(f"Take {size}", size)
            files[f"shared-{size}.md"] = shared("Shared title", "The shared summary", "The last paragraph.\n", size)
            files[f"closing-{size}.md"] = article("Closing", size)
        cls.app = Program(cls, "questions", {"notes": files}, POSTWREN, ARTIFACTS)
        cls.other = OtherProgramWindow(cls.app.display.env["DISPLAY"])
        cls.addClassCleanup(cls.other.close)
        cls.app.use_workspace("notes")
        eventually(lambda: cls.app.shown('#article-list [data-path="doomed.md"]'), what="the article list")

    def setUp(self):
        app = self.app
        if app.ended():
            # Started again in its home, it opens the workspace it had.
            app.start()
        # What a check before left unsaved would be asked about on the next opening.
        app.save_unsaved(timeout=SOON)

    # --- helpers ---

    def path(self, relative):
        return os.path.join(self.app.workspaces["notes"], relative)

    def read(self, relative):
        with open(self.path(relative), encoding="utf-8") as f:
            return f.read()

    def body_on_disk(self, relative):
        """The article's body as its file holds it, after the front matter a save writes."""
        text = self.read(relative)
        return text.split("\n---\n\n", 1)[1] if text.startswith("---\n") else text

    def write_elsewhere(self, relative, text):
        with open(self.path(relative), "w", encoding="utf-8") as f:
            f.write(text)

    def away(self):
        """The writer switches to another program."""
        self.app.display.run("xdotool", "windowfocus", "--sync", self.other.id)
        # Coming back is a focus of the window only once the page has seen it go.
        eventually(lambda: not self.app.answering(lambda: self.app.page.script("return document.hasFocus()"), True),
                   timeout=SOON, what="the page to lose the focus")

    def body_text(self):
        return self.app.answering(self.app.editor_text, "")

    def notice(self):
        return self.app.page.script("const n = document.getElementById('notice');"
                                    "return n.hidden ? null : document.getElementById('notice-text').textContent;")

    def show_versions(self):
        """Opens the list of the open article's versions with its button, unless a round
        before left it open (the button closes it then)."""
        if not self.app.shown("#versions"):
            self.app.page.click("#article-versions")
        eventually(lambda: self.app.shown("#versions"), timeout=SOON, what="the versions list")

    def open_at_end(self, relative):
        """Opens `relative` with the caret at the end of its body; a notice left up from
        before (the last save's confirmation) is dismissed, so that what the page says
        from here on is about this article."""
        app = self.app
        app.go_to_article("notes", relative)
        app.page.dismiss_notice()
        app.caret_to_end_of_body()

    def type_into_body(self, text, delay_ms=80):
        before = self.body_text()
        self.app.type_keys(text, delay_ms)
        eventually(lambda: self.body_text() == before + text, timeout=TYPED, what="the typed words")

    def save(self):
        self.app.keys("ctrl+s")
        eventually(lambda: self.app.dirty() == "Saved", timeout=SOON, what="the save")

    def in_index(self, statement):
        """Runs an SQL statement on the program's workspace index, as another program could."""
        db = sqlite3.connect(f"{self.app.home.data_dir}/workspace-index.db")
        with db:
            db.execute(statement)
        db.close()

    # --- the checks ---

    def test_typing_through_a_change_on_disk_answers_nothing(self):
        app = self.app
        for size in SIZES:
            with self.subTest(size=size):
                relative = f"typing-{size}.md"
                original = self.read(relative)
                self.open_at_end(relative)
                self.type_into_body("Mine.")
                self.away()
                theirs = original + APPENDED
                self.write_elsewhere(relative, theirs)
                # Back at the window and typing on at once, while the page finds the change.
                app.type_keys(SENTENCE, 110)
                mine = original + "Mine." + SENTENCE
                eventually(lambda: self.body_text() == mine, timeout=TYPED, what="every key in the editor")
                question = eventually(app.question, timeout=SOON, what="the question about the change")
                self.assertIn(f"{relative} was changed on disk by another program", question)
                self.assertFalse(app.question_takes_focus())
                app.screenshot(f"questions-typing-through-{size}")
                self.assertEqual(self.read(relative), theirs)
                self.assertEqual(app.dirty(), "Unsaved changes")
                # Answered by a click: their text, and Ctrl+Z gives the writer's back whole.
                app.choose("take")
                eventually(lambda: self.body_text() == theirs, timeout=SOON, what="their text taken")
                app.keys("ctrl+z")
                eventually(lambda: self.body_text() == mine, timeout=SOON, what="the writer's text back")
                self.save()
                self.assertEqual(self.body_on_disk(relative), mine)

    def test_a_question_the_writer_raised_waits_on_cancel_and_no_typed_key_answers_it(self):
        app = self.app
        for size in SIZES:
            with self.subTest(size=size):
                relative = f"closing-{size}.md"
                self.open_at_end(relative)
                self.type_into_body(" Two.")
                typed = self.body_text()
                app.close_window()
                question = app.wait_question("the close")
                self.assertIn(f"{relative} has unsaved changes", question)
                self.assertTrue(app.question_takes_focus())
                self.assertEqual(app.page.script("return document.activeElement.dataset.choice ?? null"), "cancel")
                # Past the first half second, in which no key at all answers.
                time.sleep(0.6)
                seen = app.page.script(KEYS_SEEN)
                keys = "s d x "
                app.type_keys(keys, 110)
                eventually(lambda: app.page.script(KEYS_SEEN) >= seen + len(keys), timeout=SOON,
                           what="the keys in the page")
                self.assertEqual(app.question(), question)
                self.assertEqual(app.page.script("return document.activeElement.dataset.choice ?? null"), "cancel")
                # Enter is deliberate: it takes the focused choice, which keeps the text.
                app.keys("Return")
                eventually(lambda: app.question() is None, timeout=SOON, what="the question answered")
                self.assertIsNone(app.ended())
                self.assertEqual(self.body_text(), typed)
                self.assertEqual(app.dirty(), "Unsaved changes")
                self.save()

    def test_a_file_taken_in_keeps_the_caret_and_the_view(self):
        app = self.app
        typed = "Next sentence of the writer."
        for size in SIZES:
            with self.subTest(size=size):
                relative = f"take-{size}.md"
                original = self.read(relative)
                self.open_at_end(relative)
                scrolled = app.page.body("return view.scrollDOM.scrollTop;")
                self.away()
                self.write_elsewhere(relative, original + APPENDED)
                app.keys()
                eventually(lambda: self.body_text() == original + APPENDED, timeout=SOON, what="the file taken in")
                self.assertIsNone(app.question())
                self.assertEqual(app.dirty(), "Saved")
                app.type_keys(typed, 90)
                eventually(lambda: typed in self.body_text(), timeout=TYPED, what="the typed words")
                # Where the caret was: after the text the writer saw, before what came in.
                self.assertEqual(self.body_text(), original + typed + APPENDED)
                if size > 30_000:
                    self.assertGreater(app.page.body("return view.scrollDOM.scrollTop;"), scrolled / 2)
                self.save()

    def test_take_theirs_keeps_the_writers_text_and_fields_as_a_version(self):
        app = self.app
        note = "your text before taking the file from disk"
        for size in SIZES:
            with self.subTest(size=size):
                relative = f"shared-{size}.md"
                theirs = shared("Their title", "Their summary", "Their last paragraph.\n", size)
                if app.ended():
                    app.start()
                self.open_at_end(relative)
                self.type_into_body(" MINEmine")
                mine = self.body_text()
                app.page.click("#fm-summary")
                app.keys("ctrl+a", "BackSpace")
                app.type_keys("my summary words", 80)
                eventually(lambda: app.value("#fm-summary") == "my summary words", timeout=SOON,
                           what="the summary typed")
                self.away()
                self.write_elsewhere(relative, theirs)
                app.keys()
                eventually(app.question, timeout=SOON, what="the question about the change")
                app.choose("take")
                eventually(lambda: app.value("#fm-summary") == "Their summary", timeout=SOON, what="their fields")
                self.assertTrue(self.body_text().endswith("Their last paragraph.\n"))
                self.assertEqual(app.dirty(), "Saved")
                self.show_versions()
                eventually(lambda: note in (app.text("#version-list") or ""), timeout=SOON,
                           what="the kept version listed")

                # One step back brings the body and the fields; one forward takes theirs again.
                app.page.click("#article-body")
                app.keys("ctrl+z")
                eventually(lambda: self.body_text() == mine, timeout=SOON, what="the writer's body back")
                self.assertEqual(app.value("#fm-summary"), "my summary words")
                self.assertEqual(app.value("#fm-title"), "Shared title")
                app.keys("ctrl+shift+z")
                eventually(lambda: app.value("#fm-summary") == "Their summary", timeout=SOON, what="theirs again")
                self.assertEqual(app.dirty(), "Saved")

                # Whatever happens next, the version holds it all.
                app.crash()
                app.start()
                eventually(lambda: app.shown(f'#article-list [data-path="{relative}"]'), timeout=SOON,
                           what="the list")
                self.assertIsNone(app.question())
                app.open_article(relative)
                self.show_versions()
                eventually(lambda: note in (app.text("#version-list") or ""), timeout=SOON, what="the kept version")
                app.page.script("const entry = [...document.querySelectorAll('#version-list li')]"
                                ".find((li) => li.textContent.includes(arguments[0]));"
                                "entry.querySelector('button.small').click();", note)
                eventually(lambda: self.body_text() == mine, timeout=SOON, what="the kept body restored")
                self.assertEqual(app.value("#fm-summary"), "my summary words")
                self.assertEqual(app.dirty(), "Unsaved changes")
                self.save()
                self.assertIn("summary: my summary words\n", self.read(relative))
                self.assertTrue(self.read(relative).endswith(" MINEmine"))

    def test_delete_names_the_unsaved_changes_it_throws_away(self):
        app = self.app
        self.open_at_end("doomed.md")
        app.page.click("#article-delete")
        self.assertEqual(app.text("#delete-text"), "Delete this article and its saved versions?")
        app.page.click("#delete-no")
        self.type_into_body("Unsaved words.")
        app.page.click("#article-delete")
        self.assertEqual(app.text("#delete-text"), "Delete this article, its saved versions and its unsaved changes?")
        app.page.click("#delete-no")
        self.assertTrue(os.path.exists(self.path("doomed.md")))
        self.save()

    def test_a_save_that_cannot_write_says_why_and_keeps_the_text(self):
        app = self.app
        with self.subTest("a folder in the file's place"):
            self.open_at_end("folder.md")
            self.type_into_body("Words for a folder.")
            os.remove(self.path("folder.md"))
            os.mkdir(self.path("folder.md"))
            app.keys("ctrl+s")
            said = eventually(self.notice, timeout=SOON, what="why it was not saved")
            self.assertEqual(said, "Not saved: folder.md could not be written: Is a directory. Your text is kept.")
            self.assertTrue(self.body_text().endswith("Words for a folder."))
            self.assertEqual(app.dirty(), "Unsaved changes")
            # The folder gone again, the file is not in its place: said, then written.
            os.rmdir(self.path("folder.md"))
            app.keys("ctrl+s")
            eventually(lambda: "folder.md is no longer in its place" in (self.notice() or ""), timeout=SOON,
                       what="that the file is gone")
            self.save()
            self.assertTrue(self.read("folder.md").endswith("Words for a folder."))

        with self.subTest("the file renamed by another program"):
            self.open_at_end("moved.md")
            self.type_into_body("Words of the writer.")
            theirs = self.read("moved.md")
            os.rename(self.path("moved.md"), self.path("moved-away.md"))
            app.keys("ctrl+s")
            said = eventually(self.notice, timeout=SOON, what="that the file is gone from its place")
            self.assertEqual(said, "moved.md is no longer in its place on disk: another program moved, renamed or "
                                   "removed it. The editor holds its text, unsaved; Save writes it again under its name.")
            self.assertFalse(os.path.exists(self.path("moved.md")))
            self.assertEqual(self.read("moved-away.md"), theirs)
            self.assertEqual(app.dirty(), "Unsaved changes")
            self.save()
            self.assertTrue(self.read("moved.md").endswith("Words of the writer."))

    def test_a_version_that_cannot_be_kept_is_no_failed_save(self):
        app = self.app
        self.open_at_end("versioned.md")
        self.type_into_body("Saved, whatever the versions do.")
        self.in_index("CREATE TRIGGER refuse_versions BEFORE INSERT ON article_history "
                      "BEGIN SELECT RAISE(ABORT, 'no room for versions'); END")
        # The checks after this one keep versions again.
        self.addCleanup(self.in_index, "DROP TRIGGER IF EXISTS refuse_versions")
        self.save()
        self.assertTrue(self.read("versioned.md").endswith("Saved, whatever the versions do."))
        said = eventually(self.notice, timeout=SOON, what="what failed after the save")
        self.assertIn("Saved versioned.md, but its version was not kept", said)
        self.assertIn("no room for versions", said)

        # A close that waits for such a save goes on.
        self.type_into_body(" And more.")
        app.close_window()
        app.wait_question("the close")
        # The page goes with the window: nothing is left to watch the question go.
        app.page.click('#question-choices [data-choice="save"]')
        eventually(app.ended, timeout=SOON, what="the program to end")
        self.assertEqual(app.ended(), "exited 0")
        self.assertTrue(self.read("versioned.md").endswith("Saved, whatever the versions do. And more."))


if __name__ == "__main__":
    unittest.main(verbosity=2)
