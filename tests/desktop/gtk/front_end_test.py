"""The front end in the program's real webview, on a private X display and session
bus, driven through WebDriver like a user would: choose a workspace, edit and save an
article (the file on disk checked), versions, create, rename, delete; publish to a
loopback blog and a test extension; change the language (the menus follow) and the appearance. The main
screens are kept as screenshots, at the smallest window size the page supports too.

One program start serves the checks of the class; each writes a workspace of its own,
chooses it and opens its article from the Articles screen, and puts back the language
and the window size it changes.

usage: front_end_test.py POSTWREN EXTENSION_PEER BLOG_SCRIPT ARTIFACT_FOLDER
"""

import json
import os
import sys
import unittest

from desktop_tools import exit_unless_tools

if __name__ == "__main__":
    exit_unless_tools("front_end")

from desktop_session import (Display, Page, ProgramHome, TrayHost, editor_text, eventually,  # noqa: E402 (needs gi)
                             start_blog, start_extension, write_test_plugin)

POSTWREN = sys.argv.pop(1)
EXTENSION_PEER = sys.argv.pop(1)
BLOG_SCRIPT = sys.argv.pop(1)
ARTIFACTS = sys.argv.pop(1)

HELLO = """---
title: Hello
tags:
  - first
category: Notes
---

# Hello

The first words.
"""
# The article as a writer left it: its title and tags changed, its body rewritten.
HELLO_SAVED = """---
title: Hello, desktop
tags:
  - first
  - second
---

# Hello

Written in the window.
"""

class FrontEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(ARTIFACTS, exist_ok=True)
        cls.home = ProgramHome("postwren-front-end-", lang="en_US.UTF-8", language="en")
        cls.addClassCleanup(cls.home.close)
        cls.data_dir = cls.home.data_dir
        cls.bridge_port = cls.home.bridge_port
        cls.addClassCleanup(cls.home.keep_logs, ARTIFACTS, "front-end-")
        cls.display = Display(cls.home.env)
        cls.addClassCleanup(cls.display.close)
        cls.tray = TrayHost(cls.display.env["DBUS_SESSION_BUS_ADDRESS"])
        cls.addClassCleanup(cls.tray.close)
        cls.page = Page(cls.display.env, POSTWREN, ["--automation"], f"{ARTIFACTS}/front-end-webdriver.log")
        cls.addClassCleanup(cls.page.close)
        cls.window = eventually(lambda: cls.page.main_window(cls.display), timeout=90, what="the main window")
        eventually(lambda: cls.page.text("#bridge-state") in ("Extension connected", "Waiting for the extension"),
                   what="the page's first status")

    def setUp(self):
        """The Articles screen, with no notice left above it."""
        self.page.click('#nav [data-view="articles"]')
        eventually(lambda: self.page.shown("#view-articles"), what="the Articles screen")
        self.page.dismiss_notice()

    def screenshot(self, name):
        """The page as WebKit renders it."""
        with open(f"{ARTIFACTS}/{name}.png", "wb") as f:
            f.write(self.page.screenshot())

    def notice(self):
        return self.page.text("#notice-text") if self.page.shown("#notice") else None

    def log_text(self):
        return self.home.log_text()

    def read(self, relative):
        with open(f"{self.workspace}/{relative}", encoding="utf-8") as f:
            return f.read()

    # ---- a check's own workspace and article -----------------------------------------

    def write_workspace(self, folder, files):
        """Writes the workspace of one check (the folder in the home: {relative path:
        text}), from then on the check's self.workspace."""
        self.workspace = f"{self.home.path}/{folder}"
        for relative, text in files.items():
            os.makedirs(os.path.dirname(f"{self.workspace}/{relative}"), exist_ok=True)
            with open(f"{self.workspace}/{relative}", "w", encoding="utf-8") as f:
                f.write(text)

    def use_workspace(self):
        self.page.type("#workspace-input", self.workspace)
        self.page.click("#workspace-form button[type=submit]")
        eventually(lambda: self.page.text("#workspace-path") == self.workspace, what="the workspace on the page")

    def open_in_own_workspace(self, folder, text):
        """Writes and chooses a workspace of hello.md holding `text`, and opens it."""
        self.write_workspace(folder, {"hello.md": text})
        self.use_workspace()
        self.open_article("hello.md")

    def open_article(self, relative):
        self.page.click(f'#article-list [data-path="{relative}"]')
        # The editor closes when the workspace changes, and keeps the path it showed.
        eventually(lambda: self.page.shown("#editor") and self.page.text("#editor-path") == relative,
                   what=f"{relative} open")

    def save_body(self, text):
        """Puts `text` in the article's body and saves it with the Save button."""
        self.page.paste("#article-body", text)
        self.page.click("#article-save")
        eventually(lambda: self.page.text("#editor-dirty") == "Saved", what="the save")

    def show_versions(self, shown):
        """Opens or closes the list of the article's saved versions with its button."""
        if self.page.shown("#versions") != shown:
            self.page.click("#article-versions")
        eventually(lambda: self.page.shown("#versions") == shown, what="the versions list")

    def rename_article(self, relative):
        """Renames the open article to `relative` (without .md) with the Rename button."""
        self.page.click("#article-rename")
        self.page.type("#rename-input", relative)
        self.page.click("#rename-form button[type=submit]")
        eventually(lambda: self.page.text("#editor-path") == f"{relative}.md", what="the renamed article")

    def open_general_settings(self):
        self.page.click('#nav [data-view="settings"]')
        self.page.click('.subnav [data-section="general"]')

    def choose_language(self, language):
        """Chooses the interface language in Settings, until the menus are set in it."""
        menus_set = f"app menu set: 7 submenus in {language}"
        before = self.log_text().count(menus_set)
        self.open_general_settings()
        self.page.choose("#settings-language", language)
        eventually(lambda: self.log_text().count(menus_set) > before, what=f"the menus in {language}")

    def put_back_english(self):
        """English again, which the other checks read the page in."""
        self.open_general_settings()
        if self.page.value("#settings-language") != "en":
            self.choose_language("en")

    # ---- the checks ------------------------------------------------------------------

    def test_choose_the_workspace_and_see_its_articles(self):
        self.write_workspace("chosen", {"hello.md": HELLO, "notes/idea.md": "# An idea\n"})
        # A folder that is not there: the command's own error, as it gives it.
        missing = f"{self.home.path}/no-such-folder"
        self.page.type("#workspace-input", missing)
        self.page.click("#workspace-form button[type=submit]")
        expected = self.page.invoke("set_workspace", {"path": missing})
        self.assertEqual(expected[0], "err")
        eventually(lambda: self.notice() == expected[1], what="the error on the page")

        self.use_workspace()
        eventually(lambda: self.page.shown('#article-list [data-path="hello.md"]'), what="the article list")
        self.assertIn("Hello", self.page.text('#article-list [data-path="hello.md"]'))
        self.page.click("#tab-folders")
        self.page.click('#article-tree [data-path="notes"]')
        eventually(lambda: self.page.shown('#article-tree [data-path="notes/idea.md"]'), what="the folder's article")
        self.page.click("#tab-recent")

    def test_edit_and_save_an_article(self):
        self.open_in_own_workspace("editing", HELLO)
        eventually(lambda: self.page.value("#fm-title") == "Hello", what="the open article")
        self.assertEqual(self.page.value("#fm-tags"), "first")
        self.assertEqual(self.page.value("#fm-category"), "Notes")
        self.assertEqual(editor_text(self.page).strip(), "# Hello\n\nThe first words.")
        self.page.type("#fm-title", "Hello, desktop")
        self.page.type("#fm-tags", "first, second")
        self.page.type("#fm-category", "")
        self.page.paste("#article-body", "# Hello\n\nWritten in the window.\n")
        self.assertEqual(self.page.text("#editor-dirty"), "Unsaved changes")
        # Ctrl+S is the application menu's accelerator: it reaches the page as
        # "menu:click" "file/save".
        self.display.run("xdotool", "windowfocus", "--sync", self.window)
        self.display.run("xdotool", "key", "--window", self.window, "ctrl+s")
        eventually(lambda: self.page.text("#editor-dirty") == "Saved", what="the save")
        saved = self.read("hello.md")
        self.assertIn("title: Hello, desktop", saved)
        self.assertRegex(saved, r"tags:\n\s*- first\n\s*- second")
        self.assertNotIn("Notes", saved)
        self.assertNotIn('summary: ""', saved)  # never set, so not written empty
        self.assertTrue(saved.endswith("# Hello\n\nWritten in the window.\n"), saved)
        self.screenshot("front-end-articles")

    def test_a_saved_version_comes_back(self):
        self.open_in_own_workspace("versions", HELLO)
        self.save_body("# Hello\n\nWritten in the window.\n")
        self.show_versions(True)
        eventually(lambda: self.page.shown("#version-list .version button.small"), what="the saved version")
        self.page.paste("#article-body", "Replaced by mistake\n")
        self.page.click("#version-list .version button.small")
        # Nothing asked: the text typed since the save is kept as a version of its own
        # before the restored one takes its place.
        eventually(lambda: editor_text(self.page) == "# Hello\n\nWritten in the window.\n",
                   what="the restored text")
        self.assertFalse(self.page.script("return document.getElementById('question').open;"))
        eventually(lambda: "your text before restoring a version" in self.page.text("#version-list"),
                   what="the replaced text kept as a version")
        # The version restored is what the file holds: nothing is unsaved.
        self.assertEqual(self.page.text("#editor-dirty"), "Saved")
        self.page.click("#article-save")
        self.assertTrue(self.read("hello.md").endswith("Written in the window.\n"))
        self.show_versions(False)

    def test_create_rename_and_delete(self):
        self.open_in_own_workspace("drafting", HELLO_SAVED)
        self.page.click("#article-new")
        eventually(lambda: os.path.exists(f"{self.workspace}/untitled.md"), what="the new file")
        eventually(lambda: self.page.text("#editor-path") == "untitled.md", what="the new article open")
        self.rename_article("drafts/second")
        self.assertTrue(os.path.exists(f"{self.workspace}/drafts/second.md"))
        self.assertFalse(os.path.exists(f"{self.workspace}/untitled.md"))
        self.page.click("#article-delete")
        self.page.click("#delete-yes")
        eventually(lambda: not os.path.exists(f"{self.workspace}/drafts/second.md"), what="the deleted file")
        eventually(lambda: not self.page.shown('#article-list [data-path="drafts/second.md"]'), what="the list")
        self.open_article("hello.md")
        eventually(lambda: self.page.value("#fm-title") == "Hello, desktop", what="the article open again")

    def test_publish_to_a_blog_and_the_extension(self):
        self.open_in_own_workspace("publishing", HELLO_SAVED)
        blog_log = f"{self.home.path}/blog.jsonl"
        blog_port = start_blog(self, BLOG_SCRIPT, blog_log, "s3cret")

        # A blog account and a plugin, through the settings screen.
        self.page.click('#nav [data-view="settings"]')
        self.page.click('.subnav [data-section="accounts"]')
        self.page.type("#account-name", "Loopback blog")
        self.page.type("#account-endpoint", f"http://127.0.0.1:{blog_port}/xmlrpc.php")
        self.page.type("#account-username", "writer")
        self.page.type("#account-password", "s3cret")
        self.page.click("#account-save")
        eventually(lambda: "Loopback blog" in (self.page.text("#account-list") or ""), what="the account")
        account_id = self.page.script("return document.querySelector('#account-list [data-account]').dataset.account")

        plugin = write_test_plugin(f"{self.home.path}/testhub-plugin")
        self.page.click('.subnav [data-section="plugins"]')
        self.page.type("#plugin-dir", plugin)
        self.page.click("#plugin-dir-form button[type=submit]")
        eventually(lambda: self.page.shown('#plugin-list [data-plugin="testhub"]'), what="the installed plugin")

        # The extension pairs with the token the bridge section shows.
        self.page.click('.subnav [data-section="bridge"]')
        token = eventually(lambda: self.page.text("#bridge-token") not in ("—", None) and self.page.text("#bridge-token"),
                           what="the pairing token")
        self.assertEqual(self.page.text("#bridge-port"), f"127.0.0.1:{self.bridge_port}")
        received = start_extension(self, EXTENSION_PEER, self.bridge_port, token, ["testhub"])
        # "bridge:status" keeps the page current.
        eventually(lambda: self.page.text("#bridge-badge") == "Extension connected", what="the connected badge")

        self.page.click('#nav [data-view="publish"]')
        cms = f"cms:{account_id}"
        eventually(lambda: self.page.shown(f'#platform-rows [data-platform="{cms}"]'), what="the platform list")
        self.assertEqual(self.page.text("#publish-article"), "Hello, desktop (hello.md)")
        self.assertEqual(self.page.script("return document.querySelectorAll('img[src^=http]').length"), 0)
        # One check at a time: an answer redraws the rows, and a click on its way while the
        # columns change width could land beside the next button.
        self.page.click('#platform-rows [data-platform="testhub"] .login button')
        eventually(lambda: self.page.text('#platform-rows [data-platform="testhub"] .login span')
                   == "Logged in as test-writer", what="the extension's login state")
        self.page.click(f'#platform-rows [data-platform="{cms}"] .login button')
        eventually(lambda: self.page.text(f'#platform-rows [data-platform="{cms}"] .login span') == "Account enabled",
                   what="the account's state")
        for platform in ("testhub", cms):
            self.page.click(f'#platform-rows [data-platform="{platform}"] input[type=checkbox]')
        self.page.click('input[name=publish-mode][value="publish"]')
        self.page.click("#publish-start")
        eventually(lambda: self.page.text("#publish-summary") == "2 of 2 published", timeout=120, what="the results")
        self.assertEqual(self.page.text('#publish-results [data-platform="testhub"] td:nth-child(3)'),
                         "https://testhub.invalid/posts/1")
        self.assertIn("testhub publish: publishing to testhub", self.page.text("#publish-progress"))
        self.screenshot("front-end-publish")

        # What the peers got: the article as saved, to be published, not drafted.
        line = eventually(lambda: next((l for l in received if l.startswith("sync.start ")), None),
                          what="the extension's job")
        job = json.loads(line.split(" ", 1)[1])
        self.assertEqual(job["article"]["title"], "Hello, desktop")
        self.assertEqual(job["article"]["tags"], ["first", "second"])
        self.assertFalse(job["draftOnly"])
        with open(blog_log) as f:
            calls = [json.loads(l) for l in f]
        posts = [c for c in calls if c.get("method") == "metaWeblog.newPost"]
        self.assertEqual(len(posts), 1)
        self.assertEqual(posts[0]["params"][3]["title"], "Hello, desktop")
        self.assertTrue(posts[0]["params"][4])  # published, not a draft

        self.page.click('#nav [data-view="history"]')
        eventually(lambda: "Hello, desktop" in (self.page.text("#history-list") or ""), what="the history entry")
        self.assertEqual(self.page.script("return document.querySelector('#history-list .record').dataset.status"),
                         "success")
        self.screenshot("front-end-history")

    def test_the_language_changes_the_menus(self):
        labels = [label for _, label, _ in self.tray.menu()]
        self.assertIn("Preferences...", labels)
        self.open_general_settings()
        eventually(lambda: self.page.value("#settings-language") == "en", what="the language setting")
        self.addCleanup(self.put_back_english)
        self.choose_language("de")
        eventually(lambda: "Einstellungen..." in [label for _, label, _ in self.tray.menu()], what="the German tray")
        with open(f"{self.data_dir}/settings.json") as f:
            self.assertEqual(json.load(f)["language"], "de")
        self.screenshot("front-end-settings")

        def page_background():
            return self.page.script("return getComputedStyle(document.querySelector('.frame')).backgroundColor")

        def frame_variant():
            return self.display.run("xprop", "-id", self.window, "_GTK_THEME_VARIANT").stdout

        self.page.choose("#settings-appearance", "dark")
        eventually(lambda: '"dark"' in frame_variant(), what="the dark window frame")
        self.assertEqual(page_background(), "rgb(27, 36, 35)")
        self.screenshot("front-end-settings-dark")
        self.page.choose("#settings-appearance", "light")
        eventually(lambda: '"light"' in frame_variant(), what="the light window frame")
        self.assertEqual(page_background(), "rgb(251, 250, 247)")

    def test_the_audit_log_lists_what_was_done(self):
        self.open_in_own_workspace("audited", HELLO)
        self.rename_article("audited-rename")
        self.page.click('#nav [data-view="settings"]')
        self.page.click('.subnav [data-section="audit"]')
        eventually(lambda: "article.rename" in (self.page.text("#audit-rows") or ""), what="the audit rows")
        # The row is this rename's: it names the article where the rename put it.
        rows = self.page.script("return [...document.querySelectorAll('#audit-rows tr')].map(r => r.textContent)")
        self.assertTrue([r for r in rows if "article.rename" in r and "audited-rename.md" in r], rows)

    def test_the_smallest_window_still_fits(self):
        _, _, width, height = self.display.geometry(self.window)
        self.addCleanup(self.display.run, "xdotool", "windowsize", "--sync", self.window, str(width), str(height))
        self.display.run("xdotool", "windowsize", "--sync", self.window, "900", "640")
        eventually(lambda: self.page.script("return window.innerWidth") <= 900, what="the smaller window")
        for view in ("articles", "publish", "history", "settings"):
            self.page.click(f'#nav [data-view="{view}"]')
            eventually(lambda: self.page.shown(f"#view-{view}"), what=f"the {view} screen")
            overflow = self.page.script("return document.documentElement.scrollWidth - window.innerWidth")
            self.assertLessEqual(overflow, 0, view)
            self.screenshot(f"front-end-900x640-{view}")


if __name__ == "__main__":
    unittest.main(verbosity=2)
