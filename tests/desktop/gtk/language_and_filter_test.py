"""The page in the interface language, and finding an article among 2,000, in the
program's real window on a private X display: a page started with the `language`
setting "zh-CN" or "de" shows its tabs, buttons and labels in that language, and
changes at once (without loading again) when the language is chosen in Settings with
the mouse, the open editor's words (its unsaved mark, the delete question and the
question about a change on disk on screen, its find panel) with it; the filter above the article list narrows the Recent list and the Folders
tree as keys are typed into it, Down and Enter open an article, and the list is one
Tab stop between the filter and the editor.

Each test starts the program of its own.

usage: language_and_filter_test.py POSTWREN ARTIFACT_FOLDER
"""

import json
import os
import sys
import types
import unittest

from desktop_tools import exit_unless_tools

if __name__ == "__main__":
    exit_unless_tools("language_and_filter")

from desktop_session import OtherProgramWindow, eventually  # noqa: E402 (needs gi)
from program_session import Program  # noqa: E402

POSTWREN = sys.argv.pop(1)
ARTIFACTS = sys.argv.pop(1)

# What the page shows where, by language: the screens' tabs, buttons, labels, and
# attributes (a key "css@attribute").
TEXTS = {
    "zh-CN": {
        '#nav [data-view="articles"]': "文章",
        '#nav [data-view="publish"]': "发布",
        '#nav [data-view="history"]': "历史",
        '#nav [data-view="settings"]': "设置",
        "#workspace-pick": "选择文件夹…",
        "#workspace-form button[type=submit]": "使用",
        "#tab-recent": "最近",
        "#tab-folders": "文件夹",
        "#article-new": "新建",
        "#article-new@title": "新建文章 (Ctrl+N)",
        "#article-filter@placeholder": "按标题或文件名筛选",
        "#editor-empty": "请选择一个工作区，然后打开一篇文章或新建一篇。",
        "#window-close@aria-label": "关闭",
        '#view-settings .subnav [data-section="general"]': "常规",
        "#section-general h1": "常规",
        "#platforms-refresh": "刷新平台",
    },
    "de": {
        '#nav [data-view="articles"]': "Artikel",
        '#nav [data-view="publish"]': "Veröffentlichen",
        '#nav [data-view="history"]': "Verlauf",
        '#nav [data-view="settings"]': "Einstellungen",
        "#workspace-pick": "Ordner wählen…",
        "#workspace-form button[type=submit]": "Verwenden",
        "#tab-recent": "Neueste",
        "#tab-folders": "Ordner",
        "#article-new": "Neu",
        "#article-new@title": "Neuer Artikel (Ctrl+N)",
        "#article-filter@placeholder": "Nach Titel oder Dateiname filtern",
        "#editor-empty": "Wählen Sie einen Arbeitsbereich, dann öffnen Sie einen Artikel oder legen einen neuen an.",
        "#window-close@aria-label": "Schließen",
        '#view-settings .subnav [data-section="general"]': "Allgemein",
        "#section-general h1": "Allgemein",
        "#platforms-refresh": "Plattformen aktualisieren",
    },
}

# The languages of the Settings screen's choice, in its order.
LANGUAGE_CHOICES = ["en", "zh-CN", "zh-TW", "zh-HK", "fr", "de", "ja", "ko", "ru"]

# The words the screens and lists show as their state, by language.
STATE = {
    "zh-CN": {"bridge": "无扩展", "lang": "zh-CN"},
    "de": {"bridge": "Keine Erweiterung", "lang": "de"},
}

READ_TEXTS = """
return Object.fromEntries(arguments[0].map((where) => {
  const [css, attribute] = where.split('@');
  const node = document.querySelector(css);
  return [where, !node ? null : attribute ? node.getAttribute(attribute) : node.textContent.trim()];
}));
"""

# 2,000 articles in 20 folders; their titles say which, three of them are orchards.
FOLDERS = 20
PER_FOLDER = 100
ORCHARDS = {"folder-03/apple-trees.md": "Orchard in spring", "folder-11/old-pears.md": "The pear orchard",
            "folder-17/cider.md": "Cider from the orchard"}
LANTERN = "folder-07/lantern.md"

DRAFT = "---\ntitle: Draft\n---\nFirst words.\n"
DRAFT_ELSEWHERE = DRAFT + "Words of another program.\n"


def many_articles():
    files = {}
    for folder in range(FOLDERS):
        for n in range(PER_FOLDER):
            files[f"folder-{folder:02}/note-{folder * PER_FOLDER + n:04}.md"] = \
                f"---\ntitle: Harbour note {folder * PER_FOLDER + n}\n---\nSome words.\n"
    # Three in place of notes, and one of another name: still 2,000.
    for relative in [*ORCHARDS, LANTERN]:
        files.pop(next(path for path in files if path.startswith(relative.split("/")[0])))
    for relative, title in ORCHARDS.items():
        files[relative] = f"---\ntitle: {title}\n---\nTrees.\n"
    files[LANTERN] = "---\ntitle: Paper lanterns\n---\nLight.\n"
    return files


class LanguageAndFilter(unittest.TestCase):
    def start(self, name, workspaces=None, language="en"):
        """The program for this test alone, stopped when the test ends; its page in
        `language`."""
        own = types.SimpleNamespace(addClassCleanup=self.addCleanup)
        self.app = Program(own, name, workspaces or {}, POSTWREN, ARTIFACTS, settings={"language": language})
        return self.app

    def texts(self, language):
        return self.app.page.script(READ_TEXTS, list(TEXTS[language]))

    def speaks(self, language):
        """Waits until every text of TEXTS[language] shows, and its state words."""
        eventually(lambda: self.texts(language) == TEXTS[language], timeout=30, what=f"the page in {language}")
        page = self.app.page
        self.assertEqual(page.script("return document.documentElement.lang"), STATE[language]["lang"])
        eventually(lambda: page.text("#bridge-badge") == STATE[language]["bridge"], timeout=30,
                   what=f"the bridge's state in {language}")

    def screenshot(self, name):
        """The screen once the window shows what the page has drawn."""
        self.app.page.painted()
        self.app.display.settled(self.app.window)
        self.app.screenshot(name)

    def click(self, css):
        self.app.click_page(css)

    def choose_language_by_mouse(self, language):
        """Opens the Settings screen's language choice with a click and picks `language`
        in its popup with the keys that walk it, as a person does."""
        app = self.app
        before = app.value("#settings-language")
        menus = len(app.popups())
        self.click("#settings-language")
        eventually(lambda: len(app.popups()) > menus, timeout=20, what="the language popup")
        steps = LANGUAGE_CHOICES.index(language) - LANGUAGE_CHOICES.index(before)
        keys = ["Down" if steps > 0 else "Up"] * abs(steps) + ["Return"]
        app.display.run("xdotool", "sleep", "0.3", "key", "--delay", "150", *keys)
        eventually(lambda: app.value("#settings-language") == language, timeout=20, what=f"{language} chosen")

    def test_a_chinese_page_turns_german_at_once_when_chosen_in_settings(self):
        app = self.start("language-zh", language="zh-CN")
        self.speaks("zh-CN")
        self.screenshot("language-zh-CN")
        app.page.script("window.loadedOnce = true; return true;")

        self.click('#nav [data-view="settings"]')
        eventually(lambda: app.shown("#section-general"), what="the settings screen")
        eventually(lambda: app.value("#settings-language") == "zh-CN", what="the language setting")
        self.choose_language_by_mouse("de")
        self.speaks("de")
        self.assertTrue(app.page.script("return window.loadedOnce === true"), "the page was not loaded again")
        eventually(lambda: "app menu set: 7 submenus in de" in app.home.log_text(), what="the German menus")
        with open(f"{app.home.data_dir}/settings.json") as f:
            self.assertEqual(json.load(f)["language"], "de")
        self.screenshot("language-de-after-change")

    def test_a_german_page_speaks_german_on_every_screen(self):
        app = self.start("language-de", language="de")
        self.speaks("de")
        screens = {
            "publish": {"#view-publish h1": "Veröffentlichen", "#publish-start": "Auf den gewählten veröffentlichen",
                        "#publish-article": "Öffnen Sie zuerst einen Artikel."},
            "history": {"#view-history h1": "Veröffentlichungsverlauf", "#history-clear": "Verlauf leeren",
                        "#history-list": "Noch nichts veröffentlicht."},
            "settings": {"#section-general .field span": "Sprache",
                         '#settings-appearance option[value="dark"]': "Dunkel"},
        }
        for screen, texts in screens.items():
            self.click(f'#nav [data-view="{screen}"]')
            eventually(lambda: app.page.script(READ_TEXTS, list(texts)) == texts, timeout=30,
                       what=f"the {screen} screen in German")
        self.screenshot("language-de-settings")

    def test_the_open_editor_follows_a_change_to_german(self):
        app = self.start("language-editor", {"notes": {"draft.md": DRAFT}})
        # As a person does: the folder typed into the workspace field, the article
        # clicked, words typed into its body.
        self.click("#workspace-input")
        app.type_keys(app.workspaces["notes"], delay_ms=20)
        app.keys("Return")
        eventually(lambda: app.shown('#article-list [data-path="draft.md"]'), timeout=30, what="the article list")
        self.click('#article-list [data-path="draft.md"]')
        eventually(lambda: app.text("#editor-path") == "draft.md", timeout=30, what="the article open")
        self.click("#article-body")
        app.keys("ctrl+End")
        app.type_keys(" More.")
        eventually(lambda: app.dirty() == "Unsaved changes", timeout=20, what="the unsaved mark")
        # Another program changes the file meanwhile: back at the window, the question
        # about it waits in its bar. Delete pressed: its question stays up too.
        other = OtherProgramWindow(app.display.env["DISPLAY"])
        try:
            app.display.run("xdotool", "windowfocus", "--sync", other.id)
            eventually(lambda: not app.page.script("return document.hasFocus()"), timeout=20, what="the window left")
            with open(f"{app.workspaces['notes']}/draft.md", "w", encoding="utf-8") as f:
                f.write(DRAFT_ELSEWHERE)
        finally:
            # Gone, it leaves the window's top left corner (the tabs) to the clicks.
            other.close()
        app.display.run("xdotool", "windowfocus", "--sync", app.window)
        eventually(lambda: "draft.md was changed on disk by another program" in (app.question() or ""), timeout=30,
                   what="the question about the change")
        self.click("#article-delete")
        eventually(lambda: app.text("#delete-text") == "Delete this article, its saved versions and its unsaved changes?",
                   timeout=20, what="the delete question")

        self.click('#nav [data-view="settings"]')
        eventually(lambda: app.value("#settings-language") == "en", timeout=20, what="the language setting")
        self.choose_language_by_mouse("de")
        self.click('#nav [data-view="articles"]')
        eventually(lambda: app.shown("#editor"), timeout=20, what="the articles screen")
        german = {
            "#editor-dirty": "Ungespeicherte Änderungen",
            "#delete-text": "Diesen Artikel, seine gespeicherten Versionen und seine ungespeicherten Änderungen löschen?",
            "#delete-yes": "Löschen",
            "#question-bar-text": "draft.md wurde auf der Festplatte von einem anderen Programm geändert, während Sie "
                                  "ungespeicherte Änderungen haben. Die Datei so übernehmen, wie sie jetzt ist (Ihr Text "
                                  "wird als Version aufbewahrt), oder Ihren Text behalten und die andere Änderung "
                                  "überschreiben?",
            '#question-bar [data-choice="take"]': "Datei übernehmen",
            '#question-bar [data-choice="cancel"]': "Abbrechen",
        }
        eventually(lambda: app.page.script(READ_TEXTS, list(german)) == german, timeout=30,
                   what="the editor's words in German")
        self.screenshot("language-editor-de")

        # Kept, the question goes; the find panel opened now speaks German too.
        self.click("#delete-no")
        eventually(lambda: not app.shown("#delete-confirm"), timeout=20, what="the delete question to go")
        self.click("#article-body")
        app.keys("ctrl+f")
        eventually(lambda: app.page.script(READ_TEXTS, [".cm-search [name=search]@placeholder"])
                   == {".cm-search [name=search]@placeholder": "Suchen"}, timeout=20, what="the find panel in German")
        self.assertEqual(app.read("notes", "draft.md"), DRAFT_ELSEWHERE)

    def articles_shown(self):
        """The relative paths of the Recent list's entries in the page."""
        return self.app.page.script(
            "return [...document.querySelectorAll('#article-list [data-path]')].map((b) => b.dataset.path);")

    def focused(self):
        """Where the keyboard is: the entry's path, or the element's id."""
        return self.app.page.script(
            "const e = document.activeElement;"
            "return e.closest('#editor') ? 'editor:' + e.id : e.dataset.path ?? e.id;")

    def test_the_filter_finds_one_article_among_two_thousand(self):
        app = self.start("filter", {"many": {}})
        for relative, text in many_articles().items():
            path = f"{app.workspaces['many']}/{relative}"
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        # Newest first: the orchards in the order of ORCHARDS, before every other.
        for age, relative in enumerate(ORCHARDS):
            os.utime(f"{app.workspaces['many']}/{relative}", (2_000_000_000 - age, 2_000_000_000 - age))
        app.use_workspace("many")
        eventually(lambda: self.articles_shown()[:3] == list(ORCHARDS), timeout=60, what="the 2,000 articles")
        # The page holds the entries of the view and a little more, not all 2,000.
        self.assertLess(len(self.articles_shown()), 400)
        self.assertEqual(app.page.script("return document.querySelectorAll('#article-list [tabindex=\"0\"]').length"),
                         1, "one Tab stop")

        self.click("#article-filter")
        app.type_keys("lantern")
        eventually(lambda: self.articles_shown() == [LANTERN], timeout=20, what="the list narrowed to the lantern")
        self.screenshot("filter-lantern")

        # Another word: the three orchards; Down goes into the list, Down to the second.
        app.keys("ctrl+a", "BackSpace")
        eventually(lambda: len(self.articles_shown()) > 3, timeout=20, what="the whole list again")
        app.type_keys("orchard")
        eventually(lambda: self.articles_shown() == list(ORCHARDS), timeout=20, what="the three orchards")
        app.keys("Down")
        eventually(lambda: self.focused() == "folder-03/apple-trees.md", timeout=20, what="the first orchard")
        app.keys("Down")
        eventually(lambda: self.focused() == "folder-11/old-pears.md", timeout=20, what="the second orchard")
        app.keys("Return")
        eventually(lambda: app.text("#editor-path") == "folder-11/old-pears.md", timeout=30, what="the pears open")
        self.assertEqual(app.value("#fm-title"), "The pear orchard")

        # From the filter, one Tab reaches the list and the next one the editor.
        self.click("#article-filter")
        eventually(lambda: self.focused() == "article-filter", timeout=20, what="the filter focused")
        app.keys("Tab")
        eventually(lambda: self.focused() == "folder-11/old-pears.md", timeout=20, what="the list's one stop")
        app.keys("Tab")
        eventually(lambda: self.focused() == "editor:article-save", timeout=20, what="the editor")

        # The tree: the orchards under their folders, each by its title beside its name.
        self.click("#tab-folders")
        rows = eventually(lambda: app.page.script(
            "return [...document.querySelectorAll('#article-tree [data-path]')].map((b) => b.textContent);"),
            timeout=20, what="the tree")
        self.assertEqual(rows, ["folder-03", "Orchard in springapple-trees.md", "folder-11",
                                "The pear orchardold-pears.md", "folder-17", "Cider from the orchardcider.md"])
        self.screenshot("filter-tree")
        self.click("#article-filter")
        app.keys("ctrl+a", "BackSpace")
        app.type_keys("lantern")
        eventually(lambda: app.page.script("return document.querySelector('#article-tree').textContent")
                   == "folder-07Paper lanternslantern.md", timeout=20, what="the tree narrowed to the lantern")
        app.keys("Down", "Down", "Return")
        eventually(lambda: app.text("#editor-path") == LANTERN, timeout=30, what="the lantern open from the tree")


if __name__ == "__main__":
    unittest.main(verbosity=2)
