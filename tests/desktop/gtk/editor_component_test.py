"""The article body's editor (frontend/views/editor.js, CodeMirror loaded through the
page's import map from the program's own scheme) in the program's real webview, on a
private X display: mounted in place of a textarea that the test lays over the page, it
takes keys typed with xdotool, keeps one undo history for typing and the page's edits,
opens a text with nothing to undo, says where its selection and focus are, highlights
Markdown in the page's light and dark colours, and scrolls by source line.

One program start serves every check of the class; each check mounts a fresh editor of
its own, holding "Start" with nothing to undo.

usage: editor_component_test.py POSTWREN ARTIFACT_FOLDER
"""

import os
import sys
import unittest

from desktop_tools import exit_unless_tools

if __name__ == "__main__":
    exit_unless_tools("editor_component")

from desktop_session import Display, Page, ProgramHome, eventually  # noqa: E402 (needs gi)

POSTWREN = sys.argv.pop(1)
ARTIFACTS = sys.argv.pop(1)

# Mounts the editor over the page in place of a textarea of its own, as
# window.bodyEditor, with a count of the changes it reported; the one mounted before
# goes with its host.
MOUNT = """
const done = arguments[arguments.length - 1];
import('/views/editor.js').then(({ createBodyEditor }) => {
  document.getElementById('editor-host-under-test')?.remove();
  const host = document.createElement('div');
  host.id = 'editor-host-under-test';
  host.style.cssText = 'position: fixed; left: 320px; top: 140px; width: 560px; height: 360px; z-index: 50;'
    + 'display: flex';
  const textarea = document.createElement('textarea');
  textarea.id = 'editor-under-test';
  textarea.setAttribute('aria-label', 'Markdown');
  textarea.value = 'Start';
  host.append(textarea);
  document.querySelector('.frame').append(host);
  const editor = createBodyEditor(textarea);
  editor.element.style.flex = '1';
  window.changes = 0;
  editor.onChange(() => { window.changes += 1; });
  window.bodyEditor = editor;
  done(null);
}, (error) => done(String(error)));
"""

# An article as it is opened: a heading, emphasis, code and a link.
OPENED = "# Opened\n\nIts *words*, `code` and [a link](https://example.org).\n"


class EditorComponent(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(ARTIFACTS, exist_ok=True)
        cls.home = ProgramHome("postwren-editor-", lang="en_US.UTF-8", language="en")
        cls.addClassCleanup(cls.home.close)
        cls.addClassCleanup(cls.home.keep_logs, ARTIFACTS, "editor-component-")
        cls.display = Display(cls.home.env)
        cls.addClassCleanup(cls.display.close)
        cls.page = Page(cls.display.env, POSTWREN, ["--automation"], f"{ARTIFACTS}/editor-component-webdriver.log")
        cls.addClassCleanup(cls.page.close)
        cls.window = eventually(lambda: cls.page.main_window(cls.display), timeout=90, what="the main window")

    def setUp(self):
        error = self.page._send("POST", f"/session/{self.page.session}/execute/async", {"script": MOUNT, "args": []})
        if error:
            raise AssertionError(f"the editor did not load: {error}")

    def editor(self, call, *args):
        """Calls a method of the editor under test and gives what it returns."""
        return self.page.script(f"return window.bodyEditor.{call}(...arguments)", *args)

    def next_frames(self):
        self.page.script("return new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)))")

    def click_editor(self, x=20, y=20):
        """Clicks into the editor at (x, y) of its box, as a person does."""
        wx, wy, _, height = self.display.geometry(self.window)
        bar = height - self.page.script("return window.innerHeight")
        box = self.page.script("const r = window.bodyEditor.element.getBoundingClientRect(); return [r.left, r.top];")
        self.display.run("xdotool", "windowfocus", "--sync", self.window)
        self.display.run("xdotool", "mousemove", str(round(wx + box[0] + x)), str(round(wy + bar + box[1] + y)),
                         "click", "1")

    def type_keys(self, text):
        self.display.run("xdotool", "type", "--delay", "80", text)

    def test_typed_keys_and_the_pages_edits_share_one_history(self):
        self.click_editor()
        eventually(lambda: self.editor("hasFocus"), what="the editor's focus")
        self.assertTrue(self.page.script("return window.bodyEditor.contains(document.activeElement)"))
        self.editor("select", 5)
        self.type_keys(" and *more*")
        eventually(lambda: self.editor("text") == "Start and *more*", what="the typed text")
        self.assertGreater(self.page.script("return window.changes"), 0)
        # An edit of the page's (a menu item, Restore) is one step of its own: typing over
        # the selection it leaves is another.
        self.editor("replace", 0, 5, "Begin", [0, 5])
        self.assertEqual(self.editor("selection"), [0, 5])
        self.type_keys("X")
        eventually(lambda: self.editor("text") == "X and *more*", what="the selection typed over")
        steps = []
        while self.editor("undo"):
            steps.append(self.editor("text"))
        self.assertEqual(steps, ["Begin and *more*", "Start and *more*", "Start"])
        self.assertTrue(self.editor("redo"))
        self.assertEqual(self.editor("text"), "Start and *more*")
        self.page.screenshot()

    def test_an_opened_text_has_nothing_to_undo_and_a_snapshot_tells_a_change(self):
        self.editor("setText", OPENED)
        self.assertFalse(self.editor("undo"))
        self.assertEqual(self.editor("text"), OPENED)
        unchanged = self.page.script("const e = window.bodyEditor; window.opened = e.snapshot();"
                                     "return e.unchangedSince(window.opened);")
        self.assertTrue(unchanged)
        self.editor("replace", 0, 0, "x")
        self.assertFalse(self.page.script("return window.bodyEditor.unchangedSince(window.opened)"))
        self.editor("undo")
        self.assertTrue(self.page.script("return window.bodyEditor.unchangedSince(window.opened)"))
        # Focus elsewhere: the editor no longer holds it.
        self.page.script("document.getElementById('workspace-input').focus()")
        self.assertFalse(self.editor("hasFocus"))
        self.assertFalse(self.page.script("return window.bodyEditor.contains(document.activeElement)"))

    def test_markdown_is_highlighted_in_the_pages_light_and_dark_colours(self):
        self.editor("setText", OPENED)
        self.next_frames()
        style = """
            const editor = window.bodyEditor.element;
            const look = (text) => {
              const span = [...editor.querySelectorAll('.cm-line span')].find(s => s.textContent === text);
              const s = getComputedStyle(span || editor.querySelector('.cm-line'));
              return [s.color, s.fontWeight, s.fontStyle];
            };
            return { heading: look(' Opened'), emphasis: look('words'), code: look('code'), link: look('a link'),
                     plain: look('Its '), background: getComputedStyle(editor).backgroundColor };"""
        light = self.page.script(style)
        self.assertEqual(light["heading"][1], "700")
        self.assertEqual(light["emphasis"][2], "italic")
        for kind in ("heading", "code", "link"):
            self.assertNotEqual(light[kind][0], light["plain"][0], kind)
        self.page.script("document.documentElement.dataset.theme = 'dark'")
        self.next_frames()
        dark = self.page.script(style)
        self.page.script("document.documentElement.dataset.theme = 'light'")
        for kind in ("background", "plain", "code"):
            self.assertNotEqual(dark[kind], light[kind], kind)

    def test_it_scrolls_by_source_line(self):
        lines = [f"Line {n} " + "words " * (60 if n % 5 == 0 else 2) for n in range(3000)]
        self.editor("setText", "\n".join(lines))
        self.next_frames()
        self.assertLess(self.editor("topLine"), 0.5)
        for line in (700.5, 1500, 2000.25):
            self.editor("scrollToLine", line)
            eventually(lambda: abs(self.editor("topLine") - line) < 0.5, timeout=10, what=f"line {line} at the top")
        self.editor("scrollToLine", 3000)
        eventually(lambda: self.editor("topLine") == 3000, timeout=10, what="the end")
        self.editor("scrollToLine", 0)
        eventually(lambda: self.editor("topLine") < 0.5, timeout=10, what="the start")
        with open(f"{ARTIFACTS}/editor-component.png", "wb") as f:
            f.write(self.page.screenshot())


if __name__ == "__main__":
    unittest.main(verbosity=2)
