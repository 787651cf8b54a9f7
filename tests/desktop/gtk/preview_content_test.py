"""The split view's preview of an article that holds what writers put in one, in the
program's real window on a private X display: an image beside the article, named from
the article's folder, and one by its absolute path on this machine, both shown from the
disk by the program; one that climbs out of the workspace stays unshown; math typeset
by KaTeX inline and on lines of its own, a footnote gathered at the end, a task list
with its boxes; Insert › Formula picked from the native menu bar puts a formula on
lines of its own with the caret inside, and what is typed there is typeset; Copy HTML
keeps the article's own image addresses.

One program start serves every check; each opens its article itself, the formula
typed into a copy of its own.

usage: preview_content_test.py POSTWREN ARTIFACT_FOLDER
"""

import os
import sys
import unittest

from desktop_tools import exit_unless_tools

if __name__ == "__main__":
    exit_unless_tools("preview_content", modules={"Xlib": "python3-xlib"})

from desktop_session import eventually, png  # noqa: E402 (needs gi)
from program_session import Program  # noqa: E402

POSTWREN = sys.argv.pop(1)
ARTIFACTS = sys.argv.pop(1)


def article(title, absolute_image):
    return f"""# {title}

A red square ![red](images/red.png) beside the article, a green one
![green]({absolute_image}) elsewhere on this machine, and one out of the workspace
![out](../../outside.png).

Energy $E = mc^2$ inline, and on lines of its own:

$$
\\frac{{a}}{{b}} = \\sqrt{{c}}
$$

A claim[^1] with a note.

- [ ] to do
- [x] done

[^1]: The note's text.
"""

# The article as it is, and a copy of it under a title of its own for the check that types
# into it (its preview tells the one from the other); both beside the picture of the
# workspace's notes/images.
RICH = {"notes/rich.md": "Rich", "notes/formula.md": "Formula"}


class PreviewContent(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = Program(cls, "preview-content", {"articles": {}}, POSTWREN, ARTIFACTS)
        home = cls.app.home.path
        workspace = cls.app.workspaces["articles"]
        green = f"{home}/pictures/green image.png"
        files = {f"{workspace}/notes/images/red.png": png(40, 30, (220, 0, 0)),
                 green: png(20, 10, (0, 160, 0)),
                 f"{home}/outside.png": png(10, 10, (0, 0, 200)),
                 **{f"{workspace}/{relative}": article(title, green.replace(" ", "%20")).encode()
                    for relative, title in RICH.items()}}
        for path, data in files.items():
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)

    def setUp(self):
        # What a check before left unsaved in its article would be asked about on the
        # next opening.
        self.app.save_unsaved()

    def preview(self, script):
        """What `script` (the body of a function of `c`, the preview's content) gives."""
        return self.app.page.script(f"const c = document.getElementById('preview-content'); {script}")

    def open_in_split_view(self, relative):
        """Opens `relative` (of RICH) in the split view, once its preview shows it."""
        app = self.app
        app.go_to_article("articles", relative)
        app.choose_from_menu("view/split")
        eventually(lambda: self.preview("return c.querySelector('h1')?.textContent") == RICH[relative],
                   what="the preview")

    def test_the_split_view_shows_images_math_footnotes_and_tasks(self):
        app = self.app
        self.open_in_split_view("notes/rich.md")

        def images():
            return self.preview("return [...c.querySelectorAll('img')].map(i => [i.alt, i.complete, i.naturalWidth])")

        # Both of the article's own images load from the disk; the one out of the
        # workspace does not.
        eventually(lambda: all(done for _, done, _ in images()), what="the images loaded or refused")
        self.assertEqual(images(), [["red", True, 40], ["green", True, 20], ["out", True, 0]])

        math = self.preview("""return {
            inline: [...c.querySelectorAll('p > .katex')].map(k => k.querySelector('.katex-html') !== null),
            display: [...c.querySelectorAll('.katex-display')].map(k => k.querySelector('.mfrac, .sqrt') !== null),
            tex: [...c.querySelectorAll('annotation')].map(a => a.textContent.trim()),
            errors: c.querySelectorAll('.katex-error').length,
            font: getComputedStyle(c.querySelector('.katex')).fontFamily,
            height: c.querySelector('.katex-display').getBoundingClientRect().height,
        };""")
        self.assertEqual(math["inline"], [True])
        self.assertEqual(math["display"], [True])
        self.assertEqual(math["tex"], ["E = mc^2", "\\frac{a}{b} = \\sqrt{c}"])
        self.assertEqual(math["errors"], 0)
        # KaTeX's own style sheet and fonts: a fraction stands taller than a line.
        self.assertIn("KaTeX_Main", math["font"])
        self.assertGreater(math["height"], 30)
        eventually(lambda: self.app.page.script("return document.fonts.check('16px KaTeX_Main')"),
                   what="KaTeX's font")

        notes = self.preview("""return {
            ref: c.querySelector('sup.footnote-ref a')?.textContent,
            note: c.querySelector('section.footnotes li')?.textContent.trim(),
            last: c.lastElementChild.matches('section.footnotes'),
            boxes: [...c.querySelectorAll('li.task-list-item input[type=checkbox]')].map(b => [b.checked, b.disabled]),
            items: [...c.querySelectorAll('li.task-list-item')].map(li => li.textContent.trim()),
        };""")
        self.assertEqual(notes["ref"], "[1]")
        self.assertTrue(notes["note"].startswith("The note's text."), notes["note"])
        self.assertEqual(notes["boxes"], [[False, True], [True, True]])
        self.assertEqual(notes["items"], ["to do", "done"])
        # The whole preview is held: the footnotes come last.
        self.assertTrue(notes["last"])
        app.screenshot("preview-content-split")

    def test_insert_formula_from_the_menu_bar(self):
        app = self.app
        self.open_in_split_view("notes/formula.md")
        app.page.click("#article-body .cm-line")
        app.keys("ctrl+End")
        app.type_keys("Then")
        app.choose_from_menu("insert/formula")
        eventually(lambda: app.editor_text().endswith("Then\n$$\n\n$$"), timeout=20, what="the formula's lines")
        # The caret waits between the marks.
        app.type_keys("x^2")
        eventually(lambda: app.editor_text().endswith("Then\n$$\nx^2\n$$"), timeout=20, what="the formula typed")
        eventually(lambda: self.preview("return [...c.querySelectorAll('.katex-display annotation')]"
                                        ".map(a => a.textContent.trim())") == ["\\frac{a}{b} = \\sqrt{c}", "x^2"],
                   what="the new formula typeset")
        self.assertEqual(self.preview("return c.querySelectorAll('.katex-error').length"), 0)
        app.screenshot("preview-content-formula")

    def test_copy_html_keeps_the_articles_image_addresses(self):
        app = self.app
        app.go_to_article("articles", "notes/rich.md")
        app.page.click("#article-copy-html")
        eventually(lambda: app.text("#notice-text") == "Copied notes/rich.md as HTML.", what="the copy")
        html = app.display.run("xclip", "-selection", "clipboard", "-t", "text/html", "-o", timeout=20).stdout
        self.assertIn('<img src="images/red.png" alt="red">', html)
        self.assertIn("pictures/green%20image.png", html)
        self.assertNotIn("postwren-image:", html)
        # Math goes out as MathML, which a platform's page draws without KaTeX's files.
        self.assertIn('<math xmlns="http://www.w3.org/1998/Math/MathML" display="block">', html)


if __name__ == "__main__":
    unittest.main(verbosity=2)
