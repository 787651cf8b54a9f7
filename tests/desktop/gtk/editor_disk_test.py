"""The editor and the file on disk, in the program's real window on a private X display
and session bus: clicking the open article keeps its unsaved text, New never replaces a
file, a save or the window coming back never writes over another program's change
unasked (these with articles of 300 KB and 5 MB too, typed into at their end; the
save's question up to 300 KB), a file grown past what the editor holds is not taken in
unasked, a GitHub pull reaches the open editor, the fields show what a save wrote, a
rule follows a blank line, and a name that is not UTF-8 says why it cannot be opened.
Also what the screen says: a cancelled folder dialog is no error, About shows the icon
and the version, Check for Updates says that this build has no update endpoint,
confirmations go and errors stay, and a missing workspace is named.
Keys and menus go through xdotool at a person's pace, another program is this test
writing the files, the page is read through WebDriver.

usage: editor_disk_test.py POSTWREN_WITH_PEERS GITHUB_PEER ARTIFACT_FOLDER
"""

import os
import sys
import tempfile
import time
import unittest

from desktop_tools import exit_unless_tools

if __name__ == "__main__":
    exit_unless_tools("editor_disk", modules={"Xlib": "python3-xlib"})

from desktop_session import GithubPeer, OtherProgramWindow, eventually  # noqa: E402 (needs gi)
from program_session import Program  # noqa: E402

POSTWREN = sys.argv.pop(1)
GITHUB_PEER = sys.argv.pop(1)
ARTIFACTS = sys.argv.pop(1)
TOKEN = "desktop-test-token"

# How long a change the page makes at once may take on a loaded machine.
SOON = 20
# How long a few words typed into a large article may take to reach it.
TYPED = 120
# A confirmation is gone after this many seconds; an error is not.
NOTICE_GONE = 8

NOT_UTF8_NAME = "caf\uFFFD.md"  # how the page shows the name b"caf\xe9.md"

# The article sizes the editor's work with the file is taken at: a short article and
# large ones, whose last paragraph is the one typed into and changed.
SIZES = (0, 300_000, 5_000_000)
PARAGRAPH = ("The river bends twice before the mill, and the road follows it as far as the bridge, "
             "where the old toll house stands empty.\n\n")


def filler(size):
    """Paragraphs of about `size` bytes, none for 0."""
    return PARAGRAPH * (size // len(PARAGRAPH))


def named(stem, size):
    return f"{stem}.md" if size == 0 else f"{stem}-{size}.md"


def first(size):
    return "# First\n\n" + filler(size) + "The first article.\n"


def shared(size, title="Shared", tag="one", last="A paragraph of the shared article.\n"):
    return f"---\ntitle: {title}\ntags:\n- {tag}\n---\n\n" + filler(size) + last


def theirs(size, last="Their paragraph.\n"):
    return shared(size, "Their title", "two", last)


def focus(size, last="Read before the other program wrote.\n"):
    return "# Focus\n\n" + filler(size) + last


class DiskSteps(unittest.TestCase):
    """The steps the checks below take in their program `app` (no checks of its own)."""

    app = None

    def write_elsewhere(self, relative, data, folder="notes"):
        """Another program writes a file of the workspace."""
        path = os.path.join(os.fsencode(self.app.workspaces[folder]), os.fsencode(relative))
        with open(path, "wb") as f:
            f.write(data.encode() if isinstance(data, str) else data)

    def read_bytes(self, relative, folder="notes"):
        with open(os.path.join(self.app.workspaces[folder], relative), "rb") as f:
            return f.read()

    def type_at_body_end(self, text):
        self.app.page.click("#article-body")
        self.app.keys("ctrl+End")
        self.app.type_keys(text)
        eventually(lambda: self.app.editor_text().endswith(text), timeout=TYPED, what="the typed text")

    def save(self):
        self.app.keys("ctrl+s")

    def saved(self):
        eventually(lambda: self.app.dirty() == "Saved", timeout=SOON, what="the save")

    def question(self, what):
        return eventually(self.app.question, timeout=SOON, what=f"the question {what}")


class EditorAndDisk(DiskSteps):
    """One start serves the checks; each works on files of its own in the workspace notes,
    which it goes to itself."""

    @classmethod
    def setUpClass(cls):
        cls.app = Program(cls, "editor-disk", {
            "notes": {
                **{named("first", size): first(size) for size in SIZES},
                **{named("shared", size): shared(size) for size in SIZES},
                **{named("focus", size): focus(size) for size in SIZES},
                "titled.md": "---\ntitle: Kept Title\n---\n\nNo heading here.\n",
                "ruled.md": "---\ntitle: Ruled\n---\n\nNo heading here.\n",
                "grown.md": "# Grown\n\nShort for now.\n",
                # Open, as it is, while a check looks at what the screen says.
                "plain.md": "# Plain\n\nAn article to have open.\n",
            },
        }, POSTWREN, ARTIFACTS)
        with open(os.path.join(os.fsencode(cls.app.workspaces["notes"]), b"caf\xe9.md"), "w") as f:
            f.write("# Caf\u00e9\n")
        cls.other = OtherProgramWindow(cls.app.display.env["DISPLAY"])
        cls.addClassCleanup(cls.other.close)

    # --- helpers ---

    def away_and_back(self):
        """The user switches to another program and back."""
        self.app.display.run("xdotool", "windowfocus", "--sync", self.other.id)
        time.sleep(0.5)
        self.app.keys()

    def notice(self):
        """(kind, text) of the notice on screen, or None."""
        return self.app.page.script("const n = document.getElementById('notice');"
                                    "const text = document.getElementById('notice-text').textContent;"
                                    "return n.hidden ? null : [n.dataset.kind, text];")

    def menu(self, *keys):
        """Chooses from the menu bar with the keyboard: F10 opens its first menu (App)."""
        self.app.keys("F10", *keys)

    # --- the checks ---

    def test_clicking_the_open_article_keeps_its_unsaved_text(self):
        app = self.app
        for size in SIZES:
            with self.subTest(size=size):
                relative = named("first", size)
                app.go_to_article("notes", relative)
                self.type_at_body_end("Typed here.")
                app.page.click("#fm-title")
                app.keys("End")
                app.type_keys(" edited")
                eventually(lambda: app.value("#fm-title") == "First edited", timeout=SOON, what="the title typed")
                app.page.click(f'#article-list [data-path="{relative}"]')
                app.page.click("#tab-folders")
                app.page.click(f'#article-tree [data-path="{relative}"]')
                time.sleep(1)
                app.page.click("#tab-recent")
                self.assertIsNone(app.question())
                self.assertEqual(app.editor_text(), first(size) + "Typed here.")
                self.assertEqual(app.value("#fm-title"), "First edited")
                self.assertEqual(app.dirty(), "Unsaved changes")
                self.save()
                self.saved()

    def test_a_save_asks_before_writing_over_another_editors_change(self):
        app = self.app
        for size in SIZES:
            with self.subTest(size=size):
                relative = named("shared", size)
                app.go_to_article("notes", relative)
                self.type_at_body_end("My own line.")
                self.write_elsewhere(relative, theirs(size))
                self.save()
                self.assertIn("was changed on disk by another program", self.question("before the save"))
                app.choose("cancel")
                self.assertEqual(self.read_bytes(relative).decode(), theirs(size))
                self.assertTrue(app.editor_text().endswith("My own line."))
                self.assertEqual(app.dirty(), "Unsaved changes")

                # Theirs taken: the editor shows the file, and Ctrl+Z brings the typed text
                # back.
                self.save()
                self.question("before the save")
                app.choose("take")
                eventually(lambda: app.editor_text() == filler(size) + "Their paragraph.\n", timeout=SOON,
                           what="their text")
                self.assertEqual(app.value("#fm-title"), "Their title")
                self.assertEqual(app.value("#fm-tags"), "two")
                self.assertEqual(app.dirty(), "Saved")
                app.keys("ctrl+z")
                eventually(lambda: app.editor_text().endswith("My own line."), timeout=SOON,
                           what="the typed text back")

                # Kept and written over theirs, once asked.
                self.write_elsewhere(relative, theirs(size, "Their paragraph, changed again.\n"))
                self.save()
                self.question("before the save")
                app.choose("keep")
                self.saved()
                written = self.read_bytes(relative).decode()
                self.assertTrue(written.endswith("My own line."), written[-200:])
                self.assertNotIn("changed again", written)

    def test_the_window_coming_back_follows_the_file(self):
        app = self.app
        for size in SIZES:
            with self.subTest(size=size):
                relative = named("focus", size)
                app.go_to_article("notes", relative)
                self.write_elsewhere(relative, focus(size, "Written by the other program.\n"))
                self.away_and_back()
                eventually(lambda: app.editor_text() == focus(size, "Written by the other program.\n"),
                           timeout=SOON, what="a clean editor to take the file in")
                self.assertIsNone(app.question())
                self.assertEqual(app.dirty(), "Saved")

                self.type_at_body_end("Mine.")
                self.write_elsewhere(relative, focus(size, "Written again by the other program.\n"))
                self.away_and_back()
                self.assertIn("was changed on disk", self.question("when the window comes back"))
                app.choose("keep")
                self.saved()
                self.assertTrue(self.read_bytes(relative).decode().endswith("Written by the other program.\nMine."))

    def test_a_file_grown_past_what_the_editor_holds_is_not_taken_in_unasked(self):
        app = self.app
        app.go_to_article("notes", "grown.md")
        grown = "# Grown\n\n" + filler(21 * 1024 * 1024)
        self.write_elsewhere("grown.md", grown)
        self.away_and_back()
        eventually(lambda: "now larger than 20 MiB" in ((self.notice() or ("", ""))[1]), timeout=SOON,
                   what="the file too large to take in")
        self.assertEqual(app.editor_text(), "# Grown\n\nShort for now.\n")

        # The editor's text is still compared with the file it read: saving it asks.
        self.type_at_body_end("Mine.")
        self.save()
        self.assertIn("was changed on disk", self.question("before writing over the grown file"))
        app.choose("keep")
        self.saved()
        written = self.read_bytes("grown.md").decode()
        self.assertTrue(written.endswith("# Grown\n\nShort for now.\nMine."), written[-200:])
        self.assertNotIn(PARAGRAPH, written)

    def test_new_never_replaces_a_file_on_disk(self):
        app = self.app
        app.go_to_workspace("notes")
        eventually(lambda: app.shown('#article-list [data-path="first.md"]'), timeout=SOON, what="the article list")
        self.assertFalse(app.shown('#article-list [data-path="untitled.md"]'))
        # Made by other programs after the list was shown; the second one is not UTF-8,
        # which no list of articles holds.
        self.write_elsewhere("untitled.md", "# Someone else's\n")
        self.write_elsewhere("untitled-2.md", b"caf\xe9, not UTF-8\n")
        app.giving_up_unsaved(lambda: app.page.click("#article-new"), "a new article")
        eventually(lambda: (app.text("#editor-path") or "").startswith("untitled"), timeout=SOON,
                   what="the new article")
        self.assertEqual(self.read_bytes("untitled.md"), b"# Someone else's\n")
        self.assertEqual(self.read_bytes("untitled-2.md"), b"caf\xe9, not UTF-8\n")
        self.assertEqual(app.text("#editor-path"), "untitled-3.md")
        self.assertTrue(self.read_bytes("untitled-3.md").startswith(b"---\nversion: 1\ntitle: Untitled\n"))

    def test_after_a_save_the_fields_show_what_the_file_holds(self):
        app = self.app
        app.go_to_article("notes", "titled.md")
        app.page.click("#fm-title")
        app.keys("ctrl+a", "BackSpace")
        eventually(lambda: app.value("#fm-title") == "", timeout=SOON, what="the title cleared")
        self.save()
        eventually(lambda: app.value("#fm-title") == "Kept Title", timeout=SOON, what="the stored title shown")
        self.assertEqual(app.dirty(), "Saved")
        self.assertIn("title: Kept Title\n", self.read_bytes("titled.md").decode())
        self.assertIn('it is "Kept Title"', self.notice()[1])

    def test_a_rule_after_a_line_of_text_stays_a_rule(self):
        app = self.app
        app.go_to_article("notes", "ruled.md")
        self.type_at_body_end("A paragraph line.")
        # Insert is the fifth menu; Horizontal Rule its third item.
        self.menu("Right", "Right", "Right", "Right", "Down", "Down", "Down", "Return")
        eventually(lambda: app.editor_text().endswith("A paragraph line.\n\n---\n"), timeout=SOON,
                   what="the rule after a blank line")
        self.save()
        self.saved()

    def test_a_name_that_is_not_utf8_says_why_it_cannot_be_opened(self):
        app = self.app
        reason = "Cannot be opened: its name is not UTF-8; rename it to open it here"
        # The article open stays open.
        app.go_to_article("notes", "plain.md")
        app.page.click("#tab-folders")
        entry = f'#article-tree [data-path="{NOT_UTF8_NAME}"]'
        eventually(lambda: app.shown(entry), timeout=SOON, what="the entry in Folders")
        self.assertIn(reason, app.text(entry))
        app.page.click(entry)
        said = eventually(self.notice, timeout=SOON, what="the reason")
        self.assertEqual(said, ["error", f"{NOT_UTF8_NAME} cannot be opened: its name is not UTF-8; "
                                         "rename it to open it here."])
        self.assertEqual(app.text("#editor-path"), "plain.md")
        app.page.click("#tab-recent")
        self.assertIn(reason, app.text(f'#article-list [data-path="{NOT_UTF8_NAME}"]'))
        # An error stays up until the action succeeds.
        time.sleep(NOTICE_GONE)
        self.assertEqual(self.notice(), said)

    def test_what_the_screen_says(self):
        app = self.app
        # An article is open for the save's confirmation, in the workspace notes.
        app.go_to_article("notes", "plain.md")
        with self.subTest("a confirmation goes after a few seconds"):
            self.save()
            eventually(lambda: (self.notice() or [None])[0] == "info", timeout=SOON, what="the confirmation")
            eventually(lambda: self.notice() is None, timeout=NOTICE_GONE + SOON, what="the confirmation to go")

        with self.subTest("a cancelled folder dialog is no error"):
            app.page.click("#workspace-pick")
            dialog = eventually(self._other_window, timeout=SOON, what="the folder dialog")
            app.display.run("xdotool", "windowfocus", "--sync", dialog)
            app.display.run("xdotool", "key", "Escape")
            eventually(lambda: self._other_window() is None, timeout=SOON, what="the dialog to close")
            time.sleep(1)
            self.assertIsNone(self.notice())
            self.assertEqual(app.text("#workspace-path"), app.workspaces["notes"])

        _, version = app.page.invoke("plugin:app|version")
        with self.subTest("Help › About names the version"):
            self.menu(*["Right"] * 6, "Down", "Return")
            said = eventually(self.notice, timeout=SOON, what="the About notice")
            self.assertIn(f"PostWren {version}", said[1])

        with self.subTest("App › About shows the icon"):
            self.menu("Down", "Return")
            about = eventually(lambda: self._window_named("^About PostWren$"), timeout=SOON, what="the About panel")
            time.sleep(1)
            shot = f"{ARTIFACTS}/editor-disk-about.png"
            app.display.run("import", "-window", about, shot, check=True)
            # The pixels of the logo's teal, which the theme's missing-image icon lacks:
            # painted white on black, and counted.
            teal = app.display.run("convert", shot, "-alpha", "off", "-fuzz", "12%", "-fill", "#ff00ff",
                                   "-opaque", "#32786f", "-fuzz", "0", "-fill", "black", "+opaque", "#ff00ff",
                                   "-fill", "white", "-opaque", "#ff00ff", "-colorspace", "gray",
                                   "-format", "%[fx:int(mean*w*h)]", "info:")
            self.assertGreater(int(teal.stdout), 1000, teal.stderr)
            app.display.run("xdotool", "windowfocus", "--sync", about)
            app.display.run("xdotool", "key", "Escape")
            eventually(lambda: self._window_named("^About PostWren$") is None, timeout=SOON, what="the panel to go")

        with self.subTest("the tray's Check for Updates answers"):
            # This build names no update endpoint, and the updater says so.
            app.tray.click("Check for Updates...")
            said = eventually(lambda: (notice := self.notice()) and "update" in notice[1] and notice, timeout=SOON,
                              what="the answer")
            self.assertEqual(said, ["info", "This build of PostWren has no update endpoint: it cannot look for updates "
                                            "itself."])

        with self.subTest("the branch field's placeholder is its default"):
            app.page.click('#nav [data-view="settings"]')
            app.page.click('.subnav [data-section="github"]')
            default = eventually(lambda: app.value("#github-branch"), timeout=SOON, what="the sync settings")
            placeholder = app.page.script("return document.getElementById('github-branch').placeholder")
            app.page.click('#nav [data-view="articles"]')
            self.assertEqual(placeholder, default)

    def _window_named(self, pattern):
        ids = self.app.display.run("xdotool", "search", "--onlyvisible", "--name", pattern).stdout.split()
        return ids[0] if ids else None

    def _other_window(self):
        ids = self.app.display.run("xdotool", "search", "--onlyvisible", "--name", ".").stdout.split()
        others = [i for i in ids if i not in (self.app.window, self.other.id)]
        return others[0] if others else None


class PullIntoTheEditor(DiskSteps):
    """A GitHub pull over the loopback peer reaches the open editor. A start of its own:
    the sync settings it saves are the program's, which the other checks find unset."""

    @classmethod
    def setUpClass(cls):
        cls.github_dir = f"{ARTIFACTS}/editor-disk-github"
        os.makedirs(cls.github_dir, exist_ok=True)
        cls.github = GithubPeer(GITHUB_PEER, cls.github_dir, TOKEN)
        cls.addClassCleanup(cls.github.close)
        cls.app = Program(cls, "editor-disk-pull", {"synced": {"pulled.md": "# Before the pull\n"}}, POSTWREN,
                          ARTIFACTS, ["--github-api-base", cls.github.api_base, "--github-ca-file", cls.github.ca])

    def test_a_pull_reaches_the_open_editor(self):
        app = self.app
        app.go_to_article("synced", "pulled.md")
        app.page.click('#nav [data-view="settings"]')
        app.page.click('.subnav [data-section="github"]')
        app.type("#github-repo", "acc/notes")
        app.type("#github-branch", "main")
        app.type("#github-token", TOKEN)
        app.page.click("#github-form button[type=submit]")
        eventually(lambda: app.text("#notice-text") == "GitHub sync settings saved.", timeout=SOON,
                   what="the sync settings")

        self.github.commit("main", {"pulled.md": "# From the branch\n"})
        self.pull()
        app.page.click('#nav [data-view="articles"]')
        eventually(lambda: app.editor_text() == "# From the branch\n", timeout=SOON, what="the pulled text")
        self.assertEqual(app.dirty(), "Saved")

        self.type_at_body_end("Mine.")
        self.github.commit("main", {"pulled.md": "# From the branch, again\n"})
        app.page.click('#nav [data-view="settings"]')
        self.pull()
        self.assertIn("was changed on disk", self.question("after the pull"))
        app.choose("take")
        app.page.click('#nav [data-view="articles"]')
        eventually(lambda: app.editor_text() == "# From the branch, again\n", timeout=SOON, what="the pulled text")
        # Saving now keeps the pull: the editor holds what it pulled.
        self.save()
        self.saved()
        self.assertEqual(self.read_bytes("pulled.md", "synced").decode().split("---\n\n")[-1],
                         "# From the branch, again\n")

    def pull(self):
        app = self.app
        app.page.click("#github-pull")
        self.assertIn("local file", self.question("a pull over a local change"))
        app.choose("pull")
        eventually(lambda: "Pulled: 1 updated" in (app.text("#github-output") or ""), timeout=SOON, what="the pull")


class MissingWorkspace(unittest.TestCase):
    """A workspace folder that is gone when the program starts is named, with what to do."""

    @classmethod
    def setUpClass(cls):
        cls.gone = os.path.join(tempfile.gettempdir(), f"postwren-gone-workspace-{os.getpid()}")
        cls.app = Program(cls, "editor-disk-missing", {}, POSTWREN, ARTIFACTS,
                                 settings={"workspace_dir": cls.gone})

    def test_the_missing_folder_is_named(self):
        app = self.app
        said = eventually(lambda: app.text("#notice-text") if app.shown("#notice") else None, timeout=60,
                          what="the notice")
        self.assertIn(f"The workspace folder {self.gone} cannot be read", said)
        self.assertIn("Choose another folder.", said)


if __name__ == "__main__":
    unittest.main(verbosity=2)
