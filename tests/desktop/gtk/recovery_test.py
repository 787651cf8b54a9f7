"""Typed text outlives the roads out of the program that nobody is asked on, in its
real window on a private X display and session bus, with articles of 30 KB, 300 KB and
5 MB: text typed a second before a kill
-9, before a kill -TERM (which ends the program with code 0 within 2 s), into a page
that never answers the window manager's close, and into a page kept busy by a 5 MB
article in the split view is in its recovery copy, offered back at the next start,
and Restore puts it into the editor. And the close question is answered by no key
typed before it: keys typed just before the window manager's close all reach the
editor first, also when the page takes each key slowly, and keys pressed in the
question's first half second answer nothing. Keys go through xdotool at a person's
pace, the close through the window manager's message, signals to the real process.

usage: recovery_test.py POSTWREN ARTIFACT_FOLDER
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

from desktop_tools import exit_unless_tools

if __name__ == "__main__":
    exit_unless_tools("recovery", modules={"Xlib": "python3-xlib"})

import recovery_store  # noqa: E402
from desktop_session import eventually  # noqa: E402 (needs gi)
from program_session import Program  # noqa: E402

POSTWREN = sys.argv.pop(1)
ARTIFACTS = sys.argv.pop(1)


# The article sizes the roads out are taken at.
SIZES = (30_000, 300_000, 5_000_000)
# Pastes of megabytes, the larger one beyond what a copy held before: 16 MiB.
PASTES = (5_000_000, 17_000_000)
# The test build (sanitizers, no optimisation) takes over a second to write a copy this
# large (the release build a sixth of that): a kill a second after the last key would
# find the copy on its way. The kill waits for it.
SLOW_COPY = 5_000_000


def article(title, size):
    """A Markdown article of about `size` bytes: a heading, then paragraphs."""
    paragraph = ("The river bends twice before the mill, and the road follows it as far as the bridge, "
                 "where the old toll house stands empty.\n\n")
    return f"# {title}\n\n" + paragraph * (size // len(paragraph) + 1)


def kept_body(app, relative):
    """The body of the recovery copy on disk for `relative`, or None."""
    return recovery_store.kept_body(app.home.data_dir, relative)


def no_copies(app):
    return recovery_store.copies(app.home.data_dir) == {}


class KeptText(unittest.TestCase):
    """One home, started again after each end; each check takes articles of its own, and
    begins with a program that has nothing to ask and nothing unsaved."""

    # The copy of this size a kill -9 leaves is first left for later, and
    # restored when its article is opened.
    LATER = 300_000

    @classmethod
    def setUpClass(cls):
        files = {"busy.md": article("Busy", 5_000_000), "page-crash.md": article("Page crash", SIZES[-1])}
        for size in SIZES:
            files[f"crash-{size}.md"] = article(f"Crash {size}", size)
            files[f"term-{size}.md"] = article(f"Term {size}", size)
            files[f"hung-{size}.md"] = article(f"Hung {size}", size)
        for size in PASTES:
            files[f"paste-{size}.md"] = article(f"Paste {size}", 30_000)
        files["long-summary.md"] = article("Long summary", 30_000)
        cls.app = Program(cls, "kept-text", {"notes": files}, POSTWREN, ARTIFACTS)
        cls.app.use_workspace("notes")
        eventually(lambda: cls.app.shown('#article-list [data-path="busy.md"]'), what="the article list")

    def setUp(self):
        self.begin()

    def begin(self):
        """Each check, and each row of one, begins with the program running, asking
        nothing and holding no unsaved text, and with no copy that a check before left.
        A program that asks, holds unsaved text (a restore leaves it so) or is too busy to
        say is ended with kill -9, and started again without copies and with the editor
        alone (a check may have chosen another view, which the settings keep)."""
        app = self.app
        if not app.ended() and not app.answering(self.settled, False):
            app.crash()
        if app.ended():
            shutil.rmtree(f"{app.home.data_dir}/recovery", ignore_errors=True)
            settings = f"{app.home.data_dir}/settings.json"
            with open(settings) as f:
                stored = json.load(f)
            stored["editor"] = {**stored.get("editor", {}), "view_mode": "edit"}
            with open(settings, "w") as f:
                json.dump(stored, f)
            app.start()

    def settled(self):
        """Whether the program asks nothing and holds no unsaved text."""
        return self.app.question() is None and self.app.dirty() != "Unsaved changes"

    def logged_since(self, before, *lines):
        """Whether the log has said `lines`, in that order, since it held `before` (it
        starts again once it has grown past its bound)."""
        text = self.app.home.log_text()
        text = text[len(before):] if text.startswith(before) else text
        at = 0
        for line in lines:
            at = text.find(line, at)
            if at < 0:
                return False
            at += len(line)
        return True

    def open_listed(self, relative):
        """Opens `relative` once the list shows it (a program just started lists its
        workspace a moment after its page shows)."""
        app = self.app
        eventually(lambda: app.shown(f'#article-list [data-path="{relative}"]'), what="the article list")
        app.open_article(relative)

    def type_at_end_of(self, relative, typed):
        """Opens `relative` and types `typed` at the end of its body, until the page has
        every key (a loaded machine hands keys to the page later than xdotool sends them)."""
        app = self.app
        self.open_listed(relative)
        app.caret_to_end_of_body()
        app.type_keys(typed, 80)
        eventually(lambda: app.answering(app.editor_text, "").endswith(typed), timeout=120, what="the keys to arrive")

    def until_kept(self, relative, typed):
        """Waits until the recovery copy of `relative` holds the typed words."""
        eventually(lambda: (kept_body(self.app, relative) or "").endswith(typed), timeout=120,
                   what="the recovery copy of the typed words")

    def restore_after_start(self, relative, typed, later=False):
        """Starts the program again and restores the text it offers for `relative`;
        `later`: first left for later, then restored when the article is opened."""
        app = self.app
        app.start()
        question = app.wait_question("the kept text", timeout=300)
        self.assertIn(f"{relative} has text that was not saved", question)
        app.screenshot(f"kept-text-offer-{relative}")
        if later:
            app.choose("cancel")
            app.page.click(f'#article-list [data-path="{relative}"]')
            self.assertIn(f"{relative} has text that was not saved", app.wait_question("opening the article"))
        app.choose("restore")
        eventually(lambda: app.answering(lambda: app.text("#editor-path")) == relative, timeout=300,
                   what=f"{relative} restored")
        eventually(lambda: app.answering(app.editor_text, "").rstrip().endswith(typed), timeout=300,
                   what="the kept text in the editor")
        self.assertEqual(app.dirty(), "Unsaved changes")

    def save_restored(self, relative, typed):
        """Saves the restored text: the file ends with the typed words, and the copy, its
        work done, goes."""
        app = self.app
        app.keys("ctrl+s")
        eventually(lambda: app.dirty() == "Saved", timeout=120, what="the save")
        self.assertTrue(app.read("notes", relative).rstrip().endswith(typed))
        eventually(lambda: no_copies(app), what="the copy removed")

    def test_a_kill_9_a_second_after_typing(self):
        app = self.app
        typed = "Words before the crash."
        for size in SIZES:
            with self.subTest(size=size):
                self.begin()
                relative = f"crash-{size}.md"
                self.type_at_end_of(relative, typed)
                if size < SLOW_COPY:
                    time.sleep(1)
                else:
                    self.until_kept(relative, typed)
                app.crash()
                self.assertEqual(app.read("notes", relative), article(f"Crash {size}", size))
                self.assertTrue((kept_body(app, relative) or "").endswith(typed))

                self.restore_after_start(relative, typed, later=size == self.LATER)
                self.save_restored(relative, typed)

    def test_a_kill_term_ends_the_program_at_once_and_keeps_the_text(self):
        app = self.app
        typed = "Words before the signal."
        for size in SIZES:
            with self.subTest(size=size):
                self.begin()
                relative = f"term-{size}.md"
                self.type_at_end_of(relative, typed)
                # The signal comes as soon as the page has the keys, before its timed copy
                # has taken the last of them.
                log = app.home.log_text()
                app.signal(signal.SIGTERM)
                self.assertEqual(eventually(app.ended, what="the program to end"), "exited 0")
                self.assertTrue(self.logged_since(log, "stop signal 15: quitting with nobody to ask"))
                self.assertTrue((kept_body(app, relative) or "").endswith(typed))

                self.restore_after_start(relative, typed)
                # Given up, the text stays given up: the copy goes, the file is as it was.
                app.page.click("#article-new")
                app.choose("discard")
                eventually(lambda: no_copies(app), what="the copy removed")
                self.assertEqual(app.read("notes", relative), article(f"Term {size}", size))

    def test_a_page_that_never_answers_the_close_loses_no_text(self):
        app = self.app
        typed = "Words before the page hung."
        for size in SIZES:
            with self.subTest(size=size):
                self.begin()
                relative = f"hung-{size}.md"
                self.type_at_end_of(relative, typed)
                self.until_kept(relative, typed)
                # The page answers nothing any more when the close comes: the close goes
                # ahead once its bound has passed, and the words are in their copy.
                log = app.home.log_text()
                app.page.hang()
                app.close_window()
                self.assertEqual(eventually(app.ended, timeout=60, what="the program to end"), "exited 0")
                self.assertTrue(self.logged_since(log, "no answer from a page within 5000 ms"))
                self.assertEqual(app.read("notes", relative), article(f"Hung {size}", size))

                self.restore_after_start(relative, typed)
                self.save_restored(relative, typed)

    def test_a_busy_page_loses_no_text(self):
        app = self.app
        self.open_listed("busy.md")
        app.choose_from_menu("view/split")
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

    def test_a_page_that_crashes_loses_no_text(self):
        """The page's web process killed, while the editor holds unsaved words and while
        the close question is on screen. WebDriver loses its session with the process:
        the window is then closed as its window manager does, and the words are offered
        at the next start."""
        app = self.app
        typed = "Words before the page crashed."
        for during_close in (False, True):
            with self.subTest(during_close=during_close):
                self.begin()
                relative = "page-crash.md"
                self.type_at_end_of(relative, typed)
                self.until_kept(relative, typed)
                log = app.home.log_text()
                if during_close:
                    app.close_window()
                    app.wait_question("the close")
                os.kill(page_process(app.pid()), signal.SIGKILL)
                if not during_close:
                    # The page comes back: it guards its window again, and the close asks it.
                    eventually(lambda: self.logged_since(log, "loading the page of window main again",
                                                         "the page of window main guards its close"),
                               what="the page loaded again")
                    app.close_window()
                    self.assertTrue(self.logged_since(log, "asking 1 window(s) before the close"))
                self.assertEqual(eventually(app.ended, timeout=60, what="the program to end"), "exited 0")
                if during_close:
                    # Nobody was left to answer: the close went on.
                    self.assertTrue(self.logged_since(log, "ended while a close waited for it"))
                self.restore_after_start(relative, typed)
                self.save_restored(relative, typed)


    def test_a_paste_of_megabytes_is_kept(self):
        """Ctrl+V of 5 MB and of 17 MB: the copy holds the whole paste, a kill -9 loses
        none of it, and it comes back at the next start."""
        app = self.app
        for size in PASTES:
            with self.subTest(size=size):
                self.begin()
                relative = f"paste-{size}.md"
                pasted = article(f"Pasted {size}", size) + f"The end of the paste of {size}."
                ending = pasted[-200:]
                self.open_listed(relative)
                app.caret_to_end_of_body()
                app.paste_by_keys(pasted)
                eventually(lambda: app.page.body("return view.state.doc.sliceString(view.state.doc.length - 200);")
                           == ending, timeout=300, what="the paste in the editor")
                eventually(lambda: (kept_body(app, relative) or "").endswith(ending), timeout=300,
                           what="the paste in the recovery copy")
                app.crash()
                self.restore_after_start(relative, ending.rstrip())
                self.save_restored(relative, ending.rstrip())

    def test_a_summary_pasted_past_what_a_copy_holds_leaves_the_body_kept(self):
        """300 KB pasted into the summary: the field takes what a recovery copy holds of a
        field, and the words typed into the body afterwards are kept."""
        app = self.app
        relative = "long-summary.md"
        self.open_listed(relative)
        app.page.click("#fm-summary")
        app.paste_by_keys("A summary that goes on and on. " * 10_000)
        eventually(lambda: app.value("#fm-summary"), timeout=120, what="the paste in the summary")
        typed = "Words after a long summary."
        app.caret_to_end_of_body()
        app.type_keys(typed, 80)
        self.until_kept(relative, typed)
        self.assertEqual(len(app.value("#fm-summary")), 65536)


def page_process(program):
    """The pid of the web process that shows the program's page: a descendant of the
    program named WebKitWebProcess."""
    table = subprocess.run(["ps", "-eo", "pid=,ppid=,comm="], capture_output=True, text=True, check=True).stdout
    parents, names = {}, {}
    for line in table.splitlines():
        pid, ppid, name = line.split(None, 2)
        parents[int(pid)], names[int(pid)] = int(ppid), name.strip()

    def descends(pid):
        while pid > 1:
            pid = parents.get(pid, 0)
            if pid == program:
                return True
        return False

    found = [pid for pid, name in names.items() if name.startswith("WebKitWebProces") and descends(pid)]
    if len(found) != 1:
        raise AssertionError(f"the program's web processes: {found}")
    return found[0]



# Keeps the page busy for `arguments[0]` ms on each key pressed while no question is
# open, as a loaded machine does: the keys typed meanwhile wait in the desktop. Counts the
# keys of characters pressed and released from now on (not Shift, nor the keys a step
# before may still have on their way), and notes those pressed while a question is up:
# their code and the ms since it opened. Replaces what an earlier call set up.
SLOW_KEYS = """
const busy = arguments[0];
const question = document.getElementById("question");
const keys = {down: 0, up: 0, duringQuestion: []};
let openedAt = null;
const observer = new MutationObserver(() => { openedAt = question.open ? performance.now() : null; });
observer.observe(question, {attributes: true, attributeFilter: ["open"]});
const released = (event) => { if (event.key.length === 1) keys.up += 1; };
const pressed = (event) => {
  if (event.key.length === 1) keys.down += 1;
  if (question.open) {
    keys.duringQuestion.push([event.code, performance.now() - openedAt]);
    return;
  }
  const end = performance.now() + busy;
  while (performance.now() < end);
};
window.testKeys?.stop();
document.addEventListener("keyup", released, true);
document.addEventListener("keydown", pressed, true);
window.testKeys = {keys, stop() {
  observer.disconnect();
  document.removeEventListener("keyup", released, true);
  document.removeEventListener("keydown", pressed, true);
}};
"""


class StrayKeys(unittest.TestCase):
    """Keys typed just before the window manager's close, at a person's pace."""

    SENTENCE = "Notes for the next chapter."
    # (size in bytes, ms between keys, pause in s before the close)
    CASES = [(30_000, 80, 0.3), (100_000, 80, 0.3), (300_000, 100, 0.5), (5_000_000, 100, 0.5)]

    @classmethod
    def setUpClass(cls):
        files = {f"{size}.md": article(f"Size {size}", size) for size, _, _ in cls.CASES}
        files.update({"slow.md": article("Slow", 30_000), "guarded.md": article("Guarded", 30_000)})
        cls.app = Program(cls, "stray-keys", {"notes": files}, POSTWREN, ARTIFACTS)
        cls.app.use_workspace("notes")

    def tearDown(self):
        # A check that failed with the question open leaves the next one a usable window.
        if self.app.answering(self.app.question):
            self.app.choose("cancel")

    def open_at_end(self, relative):
        app = self.app
        eventually(lambda: app.shown(f'#article-list [data-path="{relative}"]'), what="the article list")
        app.open_article(relative)
        app.caret_to_end_of_body()

    def slow_keys(self, busy_ms):
        """Keeps the page busy for `busy_ms` on each key until the check ends (SLOW_KEYS)."""
        app = self.app
        app.page.script(SLOW_KEYS, busy_ms)
        self.addCleanup(app.answering, lambda: app.page.script("window.testKeys?.stop()"))

    def keys_seen(self):
        return self.app.page.script("return window.testKeys.keys")

    def cancel_and_save(self):
        """Cancels the close and saves what the editor holds."""
        app = self.app
        app.choose("cancel")
        typed = app.editor_text()
        app.keys("ctrl+s")
        eventually(lambda: app.dirty() == "Saved", timeout=120, what="the save")
        return typed

    def test_keys_typed_before_the_close_reach_the_editor_and_answer_nothing(self):
        app = self.app
        for size, delay, pause in self.CASES:
            with self.subTest(size=size):
                relative = f"{size}.md"
                self.open_at_end(relative)
                app.type_keys(self.SENTENCE, delay)
                time.sleep(pause)
                app.close_window()
                self.assertIn("closing the window", app.wait_question("the close"))
                self.assertTrue(app.editor_text().endswith(self.SENTENCE), app.editor_text()[-60:])
                # Whatever key was still on its way has arrived by now; none answered.
                time.sleep(1.5)
                self.assertIsNone(app.ended())
                self.assertIsNotNone(app.question())
                self.cancel_and_save()
                self.assertTrue(app.read("notes", relative).rstrip().endswith(self.SENTENCE))

    def test_a_slow_page_takes_every_key_typed_before_the_close_first(self):
        app = self.app
        self.open_at_end("slow.md")
        # 150 ms a key against one every 80 ms: when the close comes, a dozen keys wait.
        self.slow_keys(150)
        app.type_keys(self.SENTENCE, 80)
        app.close_window()
        self.assertIn("closing the window", app.wait_question("the close"))
        self.assertTrue(app.editor_text().endswith(self.SENTENCE), app.editor_text()[-60:])
        # Every key is in and released, and none has answered.
        eventually(lambda: self.keys_seen()["up"] == len(self.SENTENCE), what="the keys to be released")
        self.assertEqual(self.keys_seen()["down"], len(self.SENTENCE))
        self.assertIsNone(app.ended())
        self.assertIsNotNone(app.question())
        self.cancel_and_save()

    def test_keys_pressed_as_the_question_opens_answer_nothing(self):
        app = self.app
        before, after = "Notes for the next", " one two three"
        self.open_at_end("guarded.md")
        # The keys typed before the close take 300 ms each, so that those typed after it
        # are all waiting when the page has taken the others and asks. They come at once
        # then (the first may still reach the editor), in the question's first half
        # second, with spaces (which press the focused button) among them.
        self.slow_keys(300)
        app.type_keys(before, 80)
        app.close_window()
        app.type_keys(after, 80)
        self.assertIn("closing the window", app.wait_question("the close"))
        eventually(lambda: self.keys_seen()["up"] == len(before + after), what="every key to arrive")
        keys = self.keys_seen()
        self.assertEqual(keys["down"], len(before + after))
        during = keys["duringQuestion"]
        self.assertIn("Space", [code for code, _ in during], keys)
        self.assertLess(max(ms for _, ms in during), 500, keys)
        self.assertIsNone(app.ended())
        self.assertIsNotNone(app.question())
        self.assertEqual(app.read("notes", "guarded.md"), article("Guarded", 30_000))
        # Those keys went nowhere; the editor has the keys typed before the close.
        typed = self.cancel_and_save()
        self.assertIn(before, typed)
        self.assertFalse(typed.endswith(before + after))


if __name__ == "__main__":
    unittest.main(verbosity=2)
