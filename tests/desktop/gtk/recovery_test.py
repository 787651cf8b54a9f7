"""Typed text outlives the roads out of the program that nobody is asked on, in its
real window on a private X display and session bus: text typed a second before a kill
-9, before a kill -TERM (which ends the program with code 0 within 2 s) and into a page
kept busy by a 5 MB article in the split view is offered back at the next start and
Restore puts it into the editor. And the close question is answered by no key typed
before it: keys typed into articles of 30 KB to 300 KB just before the window manager's
close all reach the editor first. Keys go through xdotool at a person's pace, the close
through the window manager's message, signals to the real process.

usage: recovery_test.py POSTWREN ARTIFACT_FOLDER
"""

import os
import signal
import sys
import time
import unittest

from desktop_tools import exit_unless_tools

if __name__ == "__main__":
    exit_unless_tools("recovery", modules={"Xlib": "python3-xlib"})

from desktop_session import eventually  # noqa: E402 (needs gi)
from program_session import Program  # noqa: E402

POSTWREN = sys.argv.pop(1)
ARTIFACTS = sys.argv.pop(1)
VIEW_ITEMS = ["view/edit", "view/split", "view/preview", "view/style-panel", "view/sync-scroll", "view/desktop",
              "view/mobile"]


def article(title, size):
    """A Markdown article of about `size` bytes: a heading, then paragraphs."""
    paragraph = ("The river bends twice before the mill, and the road follows it as far as the bridge, "
                 "where the old toll house stands empty.\n\n")
    return f"# {title}\n\n" + paragraph * (size // len(paragraph) + 1)


def recovery_files(app):
    folder = f"{app.home.data_dir}/recovery"
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


class KeptText(unittest.TestCase):
    """One home, started again after each end; the checks run in order."""

    @classmethod
    def setUpClass(cls):
        cls.app = Program(cls, "kept-text", {"notes": {
            "crash.md": article("Crash", 300_000),
            "term.md": article("Term", 30_000),
            "busy.md": article("Busy", 5_000_000),
        }}, POSTWREN, ARTIFACTS)
        cls.app.use_workspace("notes")
        eventually(lambda: cls.app.shown('#article-list [data-path="crash.md"]'), what="the article list")

    def setUp(self):
        # Each check begins with the program running, whatever the one before left.
        if self.app.ended():
            self.app.start()

    def restore_after_start(self, relative, typed, later=False):
        """Starts the program again and restores the text it offers for `relative`;
        `later`: first left for later (Escape), then restored when the article is opened."""
        app = self.app
        app.start()
        question = app.wait_question("the kept text", timeout=300)
        self.assertIn(f"{relative} has text that was not saved", question)
        app.screenshot(f"kept-text-offer-{relative}")
        if later:
            # Past the first half second, in which no key answers a question.
            time.sleep(0.6)
            app.keys("Escape")
            eventually(lambda: app.question() is None, what="the offer left for later")
            app.page.click(f'#article-list [data-path="{relative}"]')
            self.assertIn(f"{relative} has text that was not saved", app.wait_question("opening the article"))
        app.choose("restore")
        eventually(lambda: app.answering(lambda: app.text("#editor-path")) == relative, timeout=300,
                   what=f"{relative} restored")
        eventually(lambda: app.answering(app.editor_text, "").rstrip().endswith(typed), timeout=300,
                   what="the kept text in the editor")
        self.assertEqual(app.dirty(), "Unsaved changes")

    def test_1_a_kill_9_a_second_after_typing(self):
        app = self.app
        app.open_article("crash.md")
        app.caret_to_end_of_body()
        app.type_keys("Words before the crash.", 80)
        # A second after the last key reached the editor (a loaded machine hands keys to
        # the page later than xdotool sends them).
        eventually(lambda: app.answering(app.editor_text, "").endswith("Words before the crash."), timeout=120,
                   what="the keys to arrive")
        time.sleep(1)
        app.crash()
        self.assertEqual(app.read("notes", "crash.md"), article("Crash", 300_000))

        self.restore_after_start("crash.md", "Words before the crash.", later=True)
        # Saved, the copy has done its work and goes.
        app.keys("ctrl+s")
        eventually(lambda: app.dirty() == "Saved", what="the save")
        self.assertTrue(app.read("notes", "crash.md").rstrip().endswith("Words before the crash."))
        eventually(lambda: recovery_files(app) == [], what="the copy removed")

    def test_2_a_kill_term_ends_the_program_at_once_and_keeps_the_text(self):
        app = self.app
        app.open_article("term.md")
        app.caret_to_end_of_body()
        app.type_keys("Words before the signal.", 80)
        # The signal comes as soon as the page has the keys, before its timed copy has
        # taken the last of them.
        eventually(lambda: app.answering(app.editor_text, "").endswith("Words before the signal."), timeout=120,
                   what="the keys to arrive")
        sent = time.monotonic()
        app.signal(signal.SIGTERM)
        eventually(app.ended, timeout=30, what="the program to end")
        took = time.monotonic() - sent
        self.assertLess(took, 2.0, f"ended {took:.2f} s after the signal")
        self.assertEqual(app.ended(), "exited 0")
        self.assertIn("stop signal 15: quitting with nobody to ask", app.home.log_text())

        self.restore_after_start("term.md", "Words before the signal.")
        # Given up, the text stays given up: the copy goes, the file is as it was.
        app.page.click("#article-new")
        app.choose("discard")
        eventually(lambda: recovery_files(app) == [], what="the copy removed")
        self.assertEqual(app.read("notes", "term.md"), article("Term", 30_000))

    def test_3_a_busy_page_loses_no_text(self):
        app = self.app
        app.open_article("busy.md")
        app.choose_from_view_menu("view/split", VIEW_ITEMS)
        eventually(lambda: app.page.script("return document.getElementById('editor').dataset.mode") == "split",
                   timeout=120, what="the split view")
        app.caret_to_end_of_body()
        app.type_keys("LOST", 80)
        # Each key keeps a page of this size busy for seconds.
        eventually(lambda: app.answering(app.editor_text, "").endswith("LOST"), timeout=300, what="the keys to arrive")
        time.sleep(1.5)
        # One key more, and the close while the page is busy with it: a page that cannot
        # answer within the bound has its window closed all the same, one that can asks;
        # then the session crashes.
        app.type_keys(" ", 80)
        app.close_window()
        eventually(lambda: app.ended() or app.answering(app.question), timeout=300, what="the question or the end")
        if not app.ended():
            app.crash()
        self.restore_after_start("busy.md", "LOST")


class StrayKeys(unittest.TestCase):
    """Keys typed just before the window manager's close, at a person's pace."""

    SENTENCE = "Notes for the next chapter."
    # (size in bytes, ms between keys, pause in s before the close)
    CASES = [(30_000, 80, 0.3), (100_000, 80, 0.3), (300_000, 100, 0.5)]

    @classmethod
    def setUpClass(cls):
        cls.app = Program(cls, "stray-keys", {"notes": {
            f"{size}.md": article(f"Size {size}", size) for size, _, _ in cls.CASES}}, POSTWREN, ARTIFACTS)

    def test_keys_typed_before_the_close_reach_the_editor_and_answer_nothing(self):
        app = self.app
        app.use_workspace("notes")
        for size, delay, pause in self.CASES:
            with self.subTest(size=size):
                relative = f"{size}.md"
                eventually(lambda: app.shown(f'#article-list [data-path="{relative}"]'), what="the article list")
                app.open_article(relative)
                app.caret_to_end_of_body()
                app.type_keys(self.SENTENCE, delay)
                time.sleep(pause)
                app.close_window()
                self.assertIn("closing the window", app.wait_question("the close"))
                self.assertTrue(app.editor_text().endswith(self.SENTENCE), app.editor_text()[-60:])
                # Whatever key was still on its way has arrived by now; none answered.
                time.sleep(1.5)
                self.assertIsNone(app.ended())
                self.assertIsNotNone(app.question())
                app.choose("cancel")
                app.keys("ctrl+s")
                eventually(lambda: app.read("notes", relative).rstrip().endswith(self.SENTENCE), what="the save")


if __name__ == "__main__":
    unittest.main(verbosity=2)
