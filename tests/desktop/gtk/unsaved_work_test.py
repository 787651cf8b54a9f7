"""No typed word is lost in the program's real window, on a private X display and
session bus: text typed into the editor survives switching the workspace, restoring a
saved version and every road out of the program (the window manager's close, File ›
Quit, the tray's Quit and Restart, a close the page asks for), or the user is asked
first. Also: "Unsaved changes" means "differs from the file", Clear history and a
GitHub pull over local changes ask first (from Settings, and from the tray, which shows
the hidden window for it, and the open editor follows what the pull wrote), and the
formatting shortcuts act only on the body. Keys and menus go through xdotool, the
close through the same WM_DELETE_WINDOW message a window manager sends, the page
through WebDriver.

usage: unsaved_work_test.py POSTWREN_WITH_PEERS GITHUB_PEER ARTIFACT_FOLDER
"""

import json
import os
import sys
import unittest

from desktop_tools import exit_unless_tools

if __name__ == "__main__":
    exit_unless_tools("unsaved_work", modules={"Xlib": "python3-xlib"})

from desktop_session import eventually  # noqa: E402 (needs gi)
from desktop_session import GithubPeer  # noqa: E402
from program_session import Program  # noqa: E402

POSTWREN = sys.argv.pop(1)
GITHUB_PEER = sys.argv.pop(1)
ARTIFACTS = sys.argv.pop(1)
TOKEN = "desktop-test-token"


# The articles as the checks find them.
HELLO = "# Hello\n\nThe first words.\n"
OTHER = "# Other\n\nThe second folder's own words.\n"
# What the branch main of acc/notes holds, in GitHub.
BRANCH = {"hello.md": "# From the branch\n"}


class UnsavedWork(unittest.TestCase):
    """One start serves the checks, each on an article or workspace of its own, which it
    goes to from whatever the check before left (text left unsaved is given up); a check
    that ended the program has it started again for the next."""

    @classmethod
    def setUpClass(cls):
        cls.github_dir = f"{ARTIFACTS}/unsaved-github"
        os.makedirs(cls.github_dir, exist_ok=True)
        cls.github = GithubPeer(GITHUB_PEER, cls.github_dir, TOKEN)
        cls.addClassCleanup(cls.github.close)
        cls.app = Program(cls, "unsaved-work", {
            "first": {f"{name}.md": HELLO for name in ("hello", "versions", "switched", "roads", "closing")},
            "second": {"hello.md": OTHER},
            # For New, whose first name is untitled.md.
            "empty": {},
            # hello.md differs from the branch, only-here.md is not on it.
            "settings-pull": {"hello.md": HELLO, "only-here.md": "# Only here\n"},
            "tray-pull": {"hello.md": "# Changed here\n"},
        }, POSTWREN, ARTIFACTS, ["--github-api-base", cls.github.api_base, "--github-ca-file", cls.github.ca])

    def setUp(self):
        # A check that ended the program has it started again, and the tray's item is the
        # one the new start registers; a question that one which failed left open would
        # take the clicks of the next.
        app = self.app
        if app.ended():
            app.tray.items.clear()
            app.start()
        elif app.answering(app.question):
            app.choose("cancel")

    def unsaved_in(self, relative, text):
        """Opens `relative` of the first folder and puts `text` in place of its body,
        unsaved."""
        app = self.app
        app.go_to_article("first", relative)
        app.paste("#article-body", text)
        eventually(lambda: app.dirty() == "Unsaved changes", what="the text unsaved")

    def test_unsaved_means_different_from_the_file(self):
        app = self.app
        app.go_to_article("first", "hello.md")
        self.assertEqual(app.dirty(), "Saved")
        app.page.send_keys("#fm-title", " again")
        self.assertEqual(app.dirty(), "Unsaved changes")
        # Typed away again: the editor holds what the file holds.
        app.keys(*["BackSpace"] * len(" again"))
        eventually(lambda: app.value("#fm-title") == "Hello", what="the title typed back")
        self.assertEqual(app.dirty(), "Saved")
        app.page.send_keys("#fm-title", " again")
        app.keys("ctrl+s")
        eventually(lambda: app.dirty() == "Saved", what="the save")
        self.assertIn("title: Hello again", app.read("first", "hello.md"))
        # The title field loses the focus after the save: nothing is unsaved, so New
        # asks nothing.
        app.page.click("#article-body")
        self.assertEqual(app.dirty(), "Saved")
        app.page.click("#article-new")
        eventually(lambda: app.text("#editor-path") == "untitled.md", what="the new article")
        self.assertIsNone(app.question())

    def test_formatting_shortcuts_act_on_the_focused_field_only(self):
        app = self.app
        app.go_to_workspace("empty")
        app.giving_up_unsaved(lambda: app.page.click("#article-new"), "a new article")
        eventually(lambda: app.shown("#editor") and app.text("#editor-path") == "untitled.md", what="the new article")
        app.page.script("const t = document.getElementById('fm-title'); t.focus(); t.select();")
        app.keys("ctrl+b", "ctrl+i", "ctrl+k")
        self.assertEqual(app.value("#fm-title"), "Untitled")
        self.assertEqual(app.editor_text(), "")
        self.assertEqual(app.page.script("return document.activeElement.id"), "fm-title")
        self.assertEqual(app.dirty(), "Saved")
        # In the body, the marks toggle: italics on *x* come off.
        app.paste("#article-body", "*x*")
        app.keys("Left", "shift+Left")
        app.keys("ctrl+i")
        eventually(lambda: app.editor_text() == "x", what="the italics taken off")
        app.keys("ctrl+b")
        eventually(lambda: app.editor_text() == "**x**", what="bold")
        app.keys("ctrl+s")
        eventually(lambda: app.dirty() == "Saved", what="the save")

    def test_restore_keeps_the_unsaved_text_and_its_replacement_can_be_undone(self):
        app = self.app
        app.go_to_article("first", "versions.md")
        # A save keeps the version restored below: the title changed, the body as it is.
        app.page.click("#fm-title")
        app.keys("End")
        app.type_keys(" again")
        eventually(lambda: app.value("#fm-title") == "Hello again", what="the title typed")
        app.keys("ctrl+s")
        eventually(lambda: app.dirty() == "Saved", what="the save")
        app.page.click("#article-versions")
        eventually(lambda: app.shown("#version-list .version button.small"), what="the saved version")
        app.paste("#article-body", "Typed after the save\n")
        # Nothing is asked: the unsaved text is kept as a version of its own first.
        app.page.click("#version-list .version button.small")
        eventually(lambda: app.editor_text() == HELLO, what="the restored text")
        self.assertIsNone(app.question())
        eventually(lambda: "your text before restoring a version" in (app.text("#version-list") or ""),
                   what="the unsaved text kept as a version")
        app.screenshot("unsaved-work-restored-version")
        app.keys("ctrl+z")
        eventually(lambda: app.editor_text() == "Typed after the save\n", what="the typed text back")
        self.assertEqual(app.dirty(), "Unsaved changes")
        app.page.click("#article-versions")

    def test_a_new_workspace_closes_the_editor_after_asking(self):
        app = self.app
        typed = "Typed before the switch\n"
        self.unsaved_in("switched.md", typed)
        # Cancelled: the dialog never opens and the text stays.
        app.page.click("#workspace-pick")
        self.assertIn("switching the workspace", app.wait_question("a workspace switch"))
        app.choose("cancel")
        self.assertEqual(app.editor_text(), typed)
        # Saved: into the first folder, before the folder dialog opens.
        app.page.click("#workspace-pick")
        app.wait_question("a workspace switch")
        app.choose("save")
        eventually(lambda: app.read("first", "switched.md").endswith(typed), what="the save")
        dialog = eventually(self._folder_dialog, what="the folder dialog")
        app.display.run("xdotool", "windowfocus", "--sync", dialog)
        # Home in the side bar (the test's home holds the workspace folders), then the
        # folder's name in the location bar.
        app.display.run("xdotool", "mousemove", "--window", dialog, "60", "59", "click", "1")
        app.display.settled(dialog)
        app.display.run("xdotool", "key", "ctrl+l")
        app.display.run("xdotool", "type", "second/")
        app.display.settled(dialog)
        app.display.run("xdotool", "key", "Return")
        eventually(lambda: app.text("#workspace-path") == app.workspaces["second"], what="the second workspace")
        self.assertFalse(app.shown("#editor"))
        self.assertEqual(app.read("second", "hello.md"), OTHER)

        # The typed path asks the same, and Discard leaves the file as it was.
        eventually(lambda: app.shown('#article-list [data-path="hello.md"]'), what="the article list")
        app.open_article("hello.md")
        app.paste("#article-body", "Given up\n")
        app.use_workspace("first")
        app.wait_question("a workspace switch")
        app.choose("discard")
        eventually(lambda: app.text("#workspace-path") == app.workspaces["first"], what="the first workspace")
        self.assertFalse(app.shown("#editor"))
        self.assertEqual(app.read("second", "hello.md"), OTHER)

    def _folder_dialog(self):
        ids = self.app.display.run("xdotool", "search", "--onlyvisible", "--name", ".").stdout.split()
        others = [i for i in ids if i != self.app.window]
        return others[0] if others else None

    def test_clear_history_asks_first(self):
        app = self.app
        record = {"id": "r1", "startedAt": "2026-01-02T03:04:05Z", "articleTitle": "Published once",
                  "platforms": [], "results": [], "overallStatus": "success"}
        with open(f"{app.home.data_dir}/history.jsonl", "w") as f:
            f.write(json.dumps(record) + "\n")
        app.page.click('#nav [data-view="history"]')
        eventually(lambda: "Published once" in (app.text("#history-list") or ""), what="the record")
        app.page.click("#history-clear")
        self.assertIn("cannot be undone", app.wait_question("clearing the history"))
        app.choose("cancel")
        self.assertIn("Published once", app.text("#history-list"))
        self.assertTrue(os.path.getsize(f"{app.home.data_dir}/history.jsonl") > 0)
        app.page.click("#history-clear")
        app.wait_question("clearing the history")
        app.choose("clear")
        eventually(lambda: "Nothing published yet." in app.text("#history-list"), what="the empty history")

    def sync_with_the_branch(self):
        """Has GitHub's branch main hold BRANCH and the program sync with it (settings that
        hold for every workspace); ends on the GitHub section of Settings."""
        app = self.app
        self.github.commit("main", BRANCH)
        app.page.click('#nav [data-view="settings"]')
        app.page.click('.subnav [data-section="github"]')
        app.type("#github-repo", "acc/notes")
        app.type("#github-branch", "main")
        app.type("#github-token", TOKEN)
        # The notice an earlier action left goes first: the one waited for is this save's.
        app.page.script("document.getElementById('notice-close').click()")
        app.page.click("#github-form button[type=submit]")
        eventually(lambda: app.shown("#notice") and app.text("#notice-text") == "GitHub sync settings saved.",
                   what="the sync settings")

    def test_a_pull_over_local_changes_asks_first(self):
        app = self.app
        app.go_to_workspace("settings-pull")
        self.sync_with_the_branch()
        self.pull_asks_first("settings-pull", lambda: app.page.click("#github-pull"), "2 local files differ",
                             "Pulled: 1 updated, 0 created, 1 deleted")
        app.page.click('#nav [data-view="articles"]')

    def test_the_trays_pull_asks_the_same_question_and_the_open_editor_follows(self):
        app = self.app
        typed = "Typed before the pull."
        # The article differs from the branch's; it is opened and typed into, and its
        # window goes out of sight (unmapped, as a window manager minimises a window).
        app.go_to_workspace("tray-pull")
        self.sync_with_the_branch()
        app.go_to_article("tray-pull", "hello.md")
        app.caret_to_end_of_body()
        app.type_keys(typed)
        eventually(lambda: app.editor_text().endswith(typed), what="the typed text")
        app.display.run("xdotool", "windowunmap", "--sync", app.window)
        # Back in sight for the next check, also when this one fails before the question.
        self.addCleanup(app.display.run, "xdotool", "windowmap", "--sync", app.window)
        self.assertFalse(self.window_shown())
        # The window is shown for the question.
        self.pull_asks_first("tray-pull", lambda: app.tray.click("Pull"), "1 local file differs",
                             "Pulled: 1 updated, 0 created, 0 deleted",
                             asked=lambda: eventually(self.window_shown, what="the window to be shown"))
        # The editor follows the pulled file as after Settings › Pull: it holds unsaved
        # text, so it asks.
        self.assertIn("hello.md was changed on disk", app.wait_question("the pulled file"))
        app.choose("keep")
        eventually(lambda: app.dirty() == "Saved", what="the save")
        written = app.read("tray-pull", "hello.md")
        self.assertTrue(written.endswith("# Changed here\n" + typed), written)
        app.page.click('#nav [data-view="articles"]')

    def window_shown(self):
        ids = self.app.display.run("xdotool", "search", "--onlyvisible", "--name", "^PostWren$").stdout.split()
        return self.app.window in ids

    def pull_asks_first(self, folder, pull, differs, pulled, asked=lambda: None):
        """`pull()` into the workspace `folder` asks first, saying what `differs` (then
        `asked()` runs): Cancel leaves the workspace as it is, Pull brings the branch's
        files (and shows `pulled`)."""
        app = self.app
        before = {name: app.read(folder, name) for name in os.listdir(app.workspaces[folder])}
        pull()
        # The pull's question is the writer's to answer: one about the open file that
        # the window's coming back raised gives way to it.
        eventually(lambda: differs in (app.question() or ""), what="the question before a pull")
        asked()
        app.choose("cancel")
        self.assertEqual({name: app.read(folder, name) for name in os.listdir(app.workspaces[folder])}, before)
        pull()
        eventually(lambda: differs in (app.question() or ""), what="the question before a pull")
        app.choose("pull")
        eventually(lambda: pulled in (app.text("#github-output") or ""), what="the pull")
        self.assertEqual(app.read(folder, "hello.md"), BRANCH["hello.md"])

    def test_every_road_out_asks_and_cancel_keeps_the_text(self):
        app = self.app
        self.unsaved_in("roads.md", "Words that must not be lost\n")
        roads = [
            ("the window manager's close", app.close_window, "closing the window"),
            # F10 opens the menu bar on its first menu (App); File is the next one and
            # Quit its last entry.
            ("File › Quit", lambda: app.keys("F10", "Right", "Up", "Return"), "quitting"),
            ("the tray's Quit", lambda: app.tray.click("Quit"), "quitting"),
            ("the tray's Restart", lambda: app.tray.click("Restart"), "restarting"),
            ("a close the page asks for",
             lambda: app.page.invoke("plugin:window|close", {"label": "main"}), "closing the window"),
        ]
        for name, take, action in roads:
            with self.subTest(name):
                take()
                self.assertIn(action, app.wait_question(name))
                app.choose("cancel")
                self.assertIsNone(app.ended())
                self.assertEqual(app.editor_text(), "Words that must not be lost\n")
        app.screenshot("unsaved-work-kept")

    def test_closing_with_save_keeps_the_text_on_disk(self):
        app = self.app
        self.unsaved_in("closing.md", "Words that must not be lost\n")
        app.close_window()
        app.wait_question("the window manager's close")
        app.screenshot("unsaved-work-close-question")
        # Saving closes the window and ends the program, so the question goes with the
        # page: there is no page left to watch it go.
        app.page.click('#question-choices [data-choice="save"]')
        self.assertEqual(eventually(app.ended, what="the program to end"), "exited 0")
        self.assertEqual(app.read("first", "closing.md").split("---\n")[-1].strip(), "Words that must not be lost")


class HungPage(unittest.TestCase):
    """A page that no longer answers cannot keep its window open."""

    @classmethod
    def setUpClass(cls):
        cls.app = Program(cls, "hung-page", {"notes": {"a.md": "# A\n"}}, POSTWREN, ARTIFACTS)

    def test_the_close_goes_ahead_once_the_bound_has_passed(self):
        app = self.app
        app.open_in_workspace("notes", "a.md")
        app.paste("#article-body", "unsaved\n")
        # The window's page is replaced by another, which hangs right after it has said
        # so: the window stays guarded, and nothing can answer its close request.
        app.page.navigate("data:text/html,<title>hung</title>")
        app.page.hang()
        app.screenshot("hung-page-before-close")
        app.close_window()
        eventually(lambda: "close request 1: asking 1 window(s) before the close" in app.home.log_text(),
                   what="the close request")
        self.assertEqual(eventually(app.ended, timeout=60, what="the program to end"), "exited 0")
        self.assertIn("close request 1: no answer from a page within 5000 ms", app.home.log_text())


if __name__ == "__main__":
    unittest.main(verbosity=2)
