"""The page keeps its side of the program's contract, in the real webview on a private X
display: the View menu's items, chosen from the native menu bar with xdotool, change
the editor's view (edit, split and preview, scrolling together, desktop and mobile
width, the style panel); the preview shows the article's HTML and runs nothing; a
publish hands the extension that same HTML; Copy HTML pastes as HTML and as text; and
the page's messages say what they should: typed workspace paths, errors taken down by
the next success, platforms and faults by name, versions to the second. Links open
through a stand-in for xdg-open that only writes down what it was given.

One program start serves the checks of the class; each opens the article it reads in the
workspace it needs, from the Articles screen and the editor alone.

usage: page_views_test.py POSTWREN EXTENSION_PEER BLOG_SCRIPT ARTIFACT_FOLDER
"""

import json
import os
import sys
import unittest

from desktop_tools import exit_unless_tools

if __name__ == "__main__":
    exit_unless_tools("page_views")

from desktop_session import (Display, Page, ProgramHome, eventually, start_blog,  # noqa: E402 (needs gi)
                             start_extension, write_test_plugin)

POSTWREN = sys.argv.pop(1)
EXTENSION_PEER = sys.argv.pop(1)
BLOG_SCRIPT = sys.argv.pop(1)
ARTIFACTS = sys.argv.pop(1)

ARTICLE = """---
title: Preview
---
# A heading

Some *emphasis* here.

- first item
- second item

[a link](https://example.org/post)

| Column A | Column B |
| --- | --- |
| one | two |

Inline <script>window.ranFromArticle = true</script> script, and
<img src="x" onerror="window.ranFromArticle = true">.

[A file](ftp://example.org/file) that the opener does not open.
"""
# The article saved again and again for its versions.
VERSIONED = "# Versions\n\nSaved more than once.\n"
# An article whose path takes more of the editor's status line than the others'.
LONG_NAME = "an-article-whose-file-name-takes-a-good-part-of-the-line.md"
# Enough text that both sides of the split scroll.
# Far more paragraphs than the preview takes into the page at first.
LONG_PARAGRAPHS = 400
LONG_ARTICLE = ("# Long\n\n" + "\n\n".join(f"Paragraph {n}: " + "words " * 30 for n in range(1, LONG_PARAGRAPHS + 1))
                + "\n")

# The View submenu's items in their order (the separators are no stops for the keys).
VIEW_ITEMS = ["view/edit", "view/split", "view/preview", "view/style-panel", "view/sync-scroll", "view/desktop",
              "view/mobile"]
# The menu bar's titles: App, File, Edit, Format, Insert, View, Help.
FILE_TO_VIEW = 4


class PageViews(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(ARTIFACTS, exist_ok=True)
        cls.home = ProgramHome("postwren-page-views-", lang="en_US.UTF-8", language="en")
        cls.addClassCleanup(cls.home.close)
        cls.workspace = f"{cls.home.path}/articles"
        os.makedirs(cls.workspace)
        for name, text in (("preview.md", ARTICLE), ("long.md", LONG_ARTICLE), ("versions.md", VERSIONED),
                           (LONG_NAME, LONG_ARTICLE)):
            with open(f"{cls.workspace}/{name}", "w") as f:
                f.write(text)
        # The workspace whose path the writer types, one of its own: once chosen, the
        # page shows its path, which no other check's workspace has.
        cls.typed_workspace = f"{cls.home.path}/typed"
        os.makedirs(cls.typed_workspace)
        with open(f"{cls.typed_workspace}/typed.md", "w") as f:
            f.write("# Typed\n")
        # The opener's xdg-open: writes down each address instead of opening it.
        cls.opened_log = f"{cls.home.path}/opened.txt"
        os.makedirs(f"{cls.home.path}/bin")
        with open(f"{cls.home.path}/bin/xdg-open", "w") as f:
            f.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{cls.opened_log}'\n")
        os.chmod(f"{cls.home.path}/bin/xdg-open", 0o755)
        cls.home.env["PATH"] = f"{cls.home.path}/bin:{os.environ['PATH']}"
        cls.addClassCleanup(cls.home.keep_logs, ARTIFACTS, "page-views-")
        cls.display = Display(cls.home.env)
        cls.addClassCleanup(cls.display.close)
        cls.page = Page(cls.display.env, POSTWREN, ["--automation"], f"{ARTIFACTS}/page-views-webdriver.log")
        cls.addClassCleanup(cls.page.close)
        cls.window = eventually(lambda: cls.page.main_window(cls.display), timeout=90, what="the main window")
        eventually(cls.page.page_loaded, what="the page")

    def setUp(self):
        """The Articles screen, with no notice left above it."""
        self.page.click('#nav [data-view="articles"]')
        eventually(lambda: self.page.shown("#view-articles"), what="the Articles screen")
        self.page.dismiss_notice()

    # ---- what the test reads ---------------------------------------------------------

    def notice(self):
        return self.page.text("#notice-text") if self.page.shown("#notice") else None

    def opened(self):
        try:
            with open(self.opened_log) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def mode(self):
        return self.page.script("return document.getElementById('editor').dataset.mode")

    def shown_sides(self):
        return [side for side in ("#article-body", "#article-preview") if self.page.shown(side)]

    def preview_width(self):
        return self.page.script("return document.getElementById('preview-content').getBoundingClientRect().width")

    def screenshot(self, name):
        with open(f"{ARTIFACTS}/{name}.png", "wb") as f:
            f.write(self.page.screenshot())

    # ---- what the test does, as a person does ----------------------------------------

    def choose_from_view_menu(self, item):
        """Opens the menu bar's File menu with a click, walks over to View with the
        arrow keys and picks `item` with Down and Return, as a keyboard user does (the
        first Down selects the first item)."""
        x, y, _, height = self.display.geometry(self.window)
        bar = height - self.page.script("return window.innerHeight")
        # No --sync: it would wait for a move that does not come when the pointer is
        # there already from the choice before.
        self.display.run("xdotool", "mousemove", str(x + 62), str(y + bar // 2), "sleep", "0.2", "click", "1")
        keys = ["Right"] * FILE_TO_VIEW + ["Down"] * (VIEW_ITEMS.index(item) + 1) + ["Return"]
        self.display.run("xdotool", "sleep", "0.3", "key", "--delay", "120", *keys)

    def open_article(self, relative):
        """Opens an article of the workspace "articles" (chosen first if it is not the
        page's), in the editor alone."""
        if self.page.text("#workspace-path") != self.workspace:
            self.use_workspace(self.workspace)
            eventually(lambda: self.page.text("#workspace-path") == self.workspace, what="the workspace")
        eventually(lambda: self.page.shown(f'#article-list [data-path="{relative}"]'), what="the articles")
        self.page.click(f'#article-list [data-path="{relative}"]')
        # The editor closes when the workspace changes, and keeps the path it showed.
        eventually(lambda: self.page.shown("#editor") and self.page.text("#editor-path") == relative,
                   what=f"{relative} open")
        if self.mode() != "edit":
            self.choose_from_view_menu("view/edit")
            eventually(lambda: self.mode() == "edit", what="the editor alone")

    def copy_as_html(self, relative):
        """Copies an article as HTML with its button; the clipboard's (HTML, text)."""
        self.open_article(relative)
        self.page.click("#article-copy-html")
        eventually(lambda: self.notice() == f"Copied {relative} as HTML.", what="the copy")
        as_html = self.display.run("xclip", "-selection", "clipboard", "-t", "text/html", "-o", timeout=20).stdout
        as_text = self.display.run("xclip", "-selection", "clipboard", "-t", "text/plain", "-o", timeout=20).stdout
        return as_html, as_text

    def use_workspace(self, typed):
        self.page.type("#workspace-input", typed)
        self.page.click("#workspace-form button[type=submit]")

    # ---- the checks ------------------------------------------------------------------

    def test_typed_workspace_paths_and_errors_answered_by_success(self):
        self.use_workspace("typed")
        eventually(lambda: self.notice() == "Path resolution failed: an absolute path is needed: typed",
                   what="the relative path refused")
        missing = f"{self.home.path}/no-such-folder"
        self.use_workspace(missing)
        eventually(lambda: self.notice() == f"Path resolution failed: not a directory: {missing}",
                   what="the missing folder named")
        # "~/" is the home folder, and the page shows the folder it stands for; the
        # success takes the error down.
        self.use_workspace("~/typed")
        eventually(lambda: self.page.text("#workspace-path") == self.typed_workspace, what="the resolved workspace")
        eventually(lambda: self.notice() is None, what="the error taken down")
        with open(f"{self.home.data_dir}/settings.json") as f:
            self.assertEqual(json.load(f)["workspace_dir"], self.typed_workspace)
        eventually(lambda: self.page.shown('#article-list [data-path="typed.md"]'), what="the articles")

    def test_the_view_menu_changes_the_editor_and_the_preview_runs_nothing(self):
        self.open_article("preview.md")
        self.assertEqual(self.mode(), "edit")
        self.assertEqual(self.shown_sides(), ["#article-body"])

        self.choose_from_view_menu("view/split")
        eventually(lambda: self.mode() == "split", what="the split view")
        self.assertEqual(self.shown_sides(), ["#article-body", "#article-preview"])
        content = "#preview-content"
        eventually(lambda: self.page.script(f"return document.querySelector('{content} h1')?.textContent")
                   == "A heading", what="the rendered heading")
        rendered = self.page.script(f"""
            const c = document.querySelector('{content}');
            return {{
              em: c.querySelector('em')?.textContent,
              items: [...c.querySelectorAll('ul > li')].map(li => li.textContent),
              link: c.querySelector('a')?.getAttribute('href'),
              cells: [...c.querySelectorAll('table td')].map(td => td.textContent),
              scripts: document.querySelectorAll('script:not([type=module]):not([type=importmap]):not([src="/idle_callback.js"])').length
                + c.querySelectorAll('script').length,
              images: c.querySelectorAll('img').length,
              withHandlers: [...c.querySelectorAll('*')].filter(e => [...e.attributes].some(a => a.name.startsWith('on'))).length,
              text: c.textContent,
              ran: window.ranFromArticle === true,
            }};""")
        self.assertEqual(rendered["em"], "emphasis")
        self.assertEqual(rendered["items"], ["first item", "second item"])
        self.assertEqual(rendered["link"], "https://example.org/post")
        self.assertEqual(rendered["cells"], ["one", "two"])
        self.assertEqual((rendered["scripts"], rendered["images"], rendered["withHandlers"]), (0, 0, 0))
        self.assertIn("<script>window.ranFromArticle = true</script>", rendered["text"])
        self.assertFalse(rendered["ran"])
        self.screenshot("page-views-split")

        # A link in the preview opens in the browser, and the page stays where it is.
        page_address = self.page.script("return location.href")
        opened_before = len(self.opened())
        self.page.click(f"{content} a")
        eventually(lambda: self.opened()[opened_before:] == ["https://example.org/post"],
                   what="the link handed to the opener")
        self.assertEqual(self.page.script("return location.href"), page_address)
        # The opener's scope has the last word: an address it refuses stays unopened. The
        # link is the preview's last line, scrolled to as a person would before clicking.
        refused = f'{content} a[href^="ftp:"]'
        self.page.script("document.querySelector(arguments[0]).scrollIntoView({block: 'center'})", refused)
        self.page.click(refused)
        eventually(lambda: self.notice() == "Not allowed to open url ftp://example.org/file", what="the refusal")
        self.assertEqual(self.opened()[opened_before:], ["https://example.org/post"])
        self.assertEqual(self.page.script("return location.href"), page_address)

        self.choose_from_view_menu("view/preview")
        eventually(lambda: self.shown_sides() == ["#article-preview"], what="the preview alone")
        self.choose_from_view_menu("view/mobile")
        eventually(lambda: self.preview_width() <= 375, what="the mobile width")
        self.assertIn("Mobile width", self.page.text("#preview-state"))
        self.screenshot("page-views-mobile")
        self.choose_from_view_menu("view/desktop")
        eventually(lambda: self.preview_width() > 375, what="the desktop width")

        self.choose_from_view_menu("view/style-panel")
        eventually(lambda: self.page.shown("#style-panel"), what="the style panel")
        self.page.choose("#style-font-size", "20px")
        self.assertEqual(self.page.script(f"return getComputedStyle(document.querySelector('{content}')).fontSize"),
                         "20px")
        self.page.choose("#style-width", "640")
        self.assertLessEqual(self.preview_width(), 640)
        self.screenshot("page-views-style-panel")
        self.choose_from_view_menu("view/style-panel")
        eventually(lambda: not self.page.shown("#style-panel"), what="the style panel closed")

        self.choose_from_view_menu("view/edit")
        eventually(lambda: self.shown_sides() == ["#article-body"], what="the editor alone")
        self.assertFalse(self.page.script("return window.ranFromArticle === true"))

    def test_the_split_scrolls_together_until_parted(self):
        self.open_article("long.md")
        self.choose_from_view_menu("view/split")
        eventually(lambda: self.page.script("return document.querySelector('#preview-content h1')?.textContent")
                   == "Long", what="the long article's preview")

        def scroll_body(where):
            self.page.script("const b = document.querySelector('#article-body .cm-scroller');"
                             "b.scrollTop = arguments[0] === 'end' ? b.scrollHeight : 0;", where)

        def preview_share():
            return self.page.script("const s = document.getElementById('preview-scroller');"
                                    "return s.scrollTop / (s.scrollHeight - s.clientHeight);")

        # The preview holds only its start; scrolled down to what it holds, again and
        # again, it takes in the rest, and the editor follows to its end.
        held = "return document.querySelectorAll('#preview-content > p').length"
        self.page.painted()
        self.assertLess(self.page.script(held), LONG_PARAGRAPHS)

        def scrolled_to_the_end():
            self.page.script("const s = document.getElementById('preview-scroller'); s.scrollTop = s.scrollHeight;")
            self.page.painted()
            return self.page.script(held) == LONG_PARAGRAPHS and preview_share() > 0.99

        eventually(scrolled_to_the_end, what="the whole preview taken in")
        eventually(lambda: self.page.script("const s = document.querySelector('#article-body .cm-scroller');"
                                            "return s.scrollTop + s.clientHeight >= s.scrollHeight - 2"),
                   what="the editor at its end")

        scroll_body("top")
        eventually(lambda: preview_share() < 0.05, what="the preview at its top with the editor")
        scroll_body("end")
        eventually(lambda: preview_share() > 0.95, what="the preview at its end too")
        self.assertIn("scrolls with the editor", self.page.text("#preview-state"))
        self.choose_from_view_menu("view/sync-scroll")
        eventually(lambda: "scrolls on its own" in self.page.text("#preview-state"), what="the sides parted")
        scroll_body("top")
        eventually(lambda: self.page.script("return document.querySelector('#article-body .cm-scroller').scrollTop") == 0,
                   what="the editor at its top")
        self.page.script("return new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)))")
        self.assertGreater(preview_share(), 0.95)
        self.choose_from_view_menu("view/sync-scroll")
        eventually(lambda: "scrolls with the editor" in self.page.text("#preview-state"), what="together again")

        self.choose_from_view_menu("view/edit")
        eventually(lambda: self.mode() == "edit", what="the editor alone")

    def test_copy_html_pastes_as_html_and_as_text(self):
        as_html, as_text = self.copy_as_html("preview.md")
        self.assertTrue(as_html.startswith("<h1>A heading</h1>\n<p>Some <em>emphasis</em> here.</p>\n"), as_html)
        self.assertIn("&lt;script&gt;", as_html)
        self.assertNotIn("<script>", as_html)
        self.assertIn("A heading\n\nSome emphasis here.\n\n\nfirst item\nsecond item\n\n", as_text)
        self.assertIn("<script>window.ranFromArticle = true</script>", as_text)

    def test_a_publish_carries_the_html_and_results_name_their_platforms(self):
        copied_html, _ = self.copy_as_html("preview.md")
        blog_port = start_blog(self, BLOG_SCRIPT, f"{self.home.path}/blog.jsonl", "s3cret")
        account_id = "2b9e1c1e-7d2f-4c55-9a0e-5f6a1f3c9d11"
        # The account's password is not the blog's: the blog answers with a fault.
        self.assertEqual(self.page.invoke("save_account", {"account": {
            "id": account_id, "name": "Loopback blog", "type": "wordpress",
            "endpoint": f"http://127.0.0.1:{blog_port}/xmlrpc.php", "username": "writer", "password": "wrong",
            "blogId": None, "enabled": True}})[0], "ok")
        plugin = write_test_plugin(f"{self.home.path}/testhub-plugin")
        self.assertEqual(self.page.invoke("plugin_install_from_local_dir", {"localDir": plugin})[0], "ok")
        status, pairing = self.page.invoke("bridge_pairing_info")
        self.assertEqual(status, "ok", pairing)
        received = start_extension(self, EXTENSION_PEER, self.home.bridge_port, pairing["token"], ["testhub"])

        self.page.click('#nav [data-view="publish"]')
        cms = f"cms:{account_id}"
        eventually(lambda: self.page.shown(f'#platform-rows [data-platform="{cms}"]'), what="the platform list")
        self.page.click(f'#platform-rows [data-platform="{cms}"] .login button')
        eventually(lambda: self.page.text(f'#platform-rows [data-platform="{cms}"] .login span') == "Account enabled",
                   what="the account's state")
        # Nothing chosen: an error, which the publish that follows takes down.
        self.page.click("#publish-start")
        eventually(lambda: self.notice() == "Choose at least one platform.", what="the error")
        for platform in ("testhub", cms):
            self.page.click(f'#platform-rows [data-platform="{platform}"] input[type=checkbox]')
        self.page.click("#publish-start")
        eventually(lambda: self.page.text("#publish-summary") == "1 of 2 drafts saved; failed: Loopback blog",
                   timeout=120, what="the results")
        self.assertIsNone(self.notice())

        line = eventually(lambda: next((l for l in received if l.startswith("sync.start ")), None),
                          what="the extension's job")
        article = json.loads(line.split(" ", 1)[1])["article"]
        self.assertTrue(article["html"].startswith("<h1>A heading</h1>\n<p>Some <em>emphasis</em> here.</p>\n"
                                                   "<ul>\n<li>first item</li>\n<li>second item</li>\n</ul>\n"
                                                   '<p><a href="https://example.org/post">a link</a></p>\n<table>'),
                        article["html"])
        self.assertIn("Inline &lt;script&gt;window.ranFromArticle = true&lt;/script&gt; script", article["html"])
        # The same HTML as Copy HTML put on the clipboard.
        self.assertEqual(article["html"], copied_html)

        def cell(platform, column):
            return self.page.script(f"const td = document.querySelector('#publish-results [data-platform=\"{platform}\"]"
                                    f" td:nth-child({column})'); return [td.textContent, td.title];")

        self.assertEqual(cell(account_id, 1), ["Loopback blog", account_id])
        self.assertEqual(cell("testhub", 1), ["Test Hub", "testhub"])
        fault_text, fault_reply = cell(account_id, 4)
        self.assertEqual(fault_text, "Incorrect username or password.")
        self.assertTrue(fault_reply.startswith("XML-RPC fault: <?xml"), fault_reply)
        self.page.click('#publish-results [data-platform="testhub"] a')
        eventually(lambda: self.opened()[-1:] == ["https://testhub.invalid/posts/1"], what="the post opened")
        self.screenshot("page-views-publish")

        # The history names them the same way, and keeps the reply as it came.
        self.page.click('#nav [data-view="history"]')
        blog_outcome = f'#history-list [data-platform="{account_id}"]'
        eventually(lambda: self.page.shown(blog_outcome), what="the history entry")
        self.assertEqual(self.page.text(f"{blog_outcome} strong"), "Loopback blog")
        self.assertEqual(self.page.text(f"{blog_outcome} span"), "Incorrect username or password.")
        self.assertEqual(self.page.text('#history-list [data-platform="testhub"] a'), "https://testhub.invalid/posts/1")
        with open(f"{self.home.data_dir}/history.jsonl") as f:
            stored = json.loads(f.readlines()[-1])
        blog_result = next(r for r in stored["results"] if r["platform"] == account_id)
        self.assertTrue(blog_result["error"].startswith("XML-RPC fault: "), blog_result)
        self.screenshot("page-views-history")

    def test_the_editors_buttons_stay_put_whatever_its_status_says(self):
        """The path, "Unsaved changes" and the count beside the editor's buttons change as
        a writer works, the count a moment after an article opens: no button moves, so a
        click meant for one lands on it, at the window's size and on a narrow one."""
        def buttons():
            return self.page.script("return [...document.querySelectorAll('#editor > .toolbar button')]"
                                    ".map((b) => { const r = b.getBoundingClientRect(); return [b.id, r.x, r.y]; })")

        def counted():
            return self.page.shown("#editor-count") and self.page.text("#editor-count")

        _, _, width, height = self.display.geometry(self.window)
        self.addCleanup(self.display.run, "xdotool", "windowsize", "--sync", self.window, str(width), str(height))
        for size in ((width, height), (900, 640)):
            with self.subTest(size=size):
                self.display.run("xdotool", "windowsize", "--sync", self.window, *map(str, size))
                self.open_article("versions.md")
                eventually(counted, what="the count of versions.md")
                placed = buttons()
                self.open_article(LONG_NAME)
                before_count = buttons()
                eventually(counted, what="the count of the long-named article")
                self.assertEqual(before_count, placed)
                self.assertEqual(buttons(), placed)
                count = counted()
                self.page.click("#article-body")
                self.display.run("xdotool", "key", "--window", self.window, "ctrl+End", "Return", "w", "o", "r", "d")
                eventually(lambda: counted() != count and self.page.text("#editor-dirty") == "Unsaved changes",
                           what="the word counted and unsaved")
                self.assertEqual(buttons(), placed)
                self.page.click("#article-save")
                eventually(lambda: self.page.text("#editor-dirty") == "Saved", what="the save")

    def test_saved_versions_show_their_seconds(self):
        self.open_article("versions.md")
        self.page.click("#article-versions")
        # The list beside the editor narrows the preview of the checks after this one.
        self.addCleanup(self.page.click, "#article-versions")
        for n in (1, 2):
            self.page.paste("#article-body", f"Version {n}\n")
            self.page.click("#article-save")
            eventually(lambda: self.page.text("#editor-dirty") == "Saved", what=f"save {n}")
            # Saves a second or more apart, as a person makes them.
            self.page.script("return new Promise(done => setTimeout(done, 1100))")
        times = eventually(lambda: (lambda t: len(t) == 2 and t)(self.page.script(
            "return [...document.querySelectorAll('#version-list .version button.item')].map(b => b.textContent)")),
            what="both versions")
        self.assertNotEqual(times[0], times[1])
        for shown in times:
            self.assertRegex(shown, r"\d{1,2}:\d{2}:\d{2}")


if __name__ == "__main__":
    unittest.main(verbosity=2)
