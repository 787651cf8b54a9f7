"""Takes the README's picture of the main window: a writer's article, open in the split
view, in a workspace at the place given (which must not exist yet; it is made for the
picture and removed after it), on a private X display.

usage: readme_screenshot.py POSTWREN WORKSPACE PICTURE
  e.g. readme_screenshot.py build/release/src/postwren /home/writer/Articles docs/main-window.png
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from desktop_tools import exit_unless_tools

if __name__ == "__main__":
    exit_unless_tools("readme_screenshot")

from desktop_session import eventually  # noqa: E402 (needs gi)
from program_session import Program  # noqa: E402

POSTWREN = os.path.abspath(sys.argv.pop(1))
WORKSPACE = os.path.abspath(sys.argv.pop(1))
PICTURE = os.path.abspath(sys.argv.pop(1))

ARTICLE = "sourdough-at-altitude.md"
TEXT = """---
title: Sourdough at altitude
tags: [baking, bread]
category: Kitchen notes
summary: What changed when the starter moved up to 1,800 m, and the three changes that fixed the loaf.
---
# Sourdough at altitude

Water boils at about 94 °C up here, the air is dry and the dough rises *faster* than any recipe from the coast expects. After a winter of flat loaves, three changes brought the crumb back.

![The rise of the same dough at sea level and at 1,800 m](images/rise.png)

## What changed

1. **Less leaven**: 15 % instead of 20 %, so the bulk rise does not overtake the gluten.
2. **More water**: the dry air takes it back during the long proof.
3. **A cooler proof**: the fridge overnight, and bake straight from it.

The hydration I aim for now is

$$
h = \\frac{m_\\text{water}}{m_\\text{flour}} \\times 100\\,\\% \\approx 78\\,\\%
$$

## Still to try

- [x] Steam for the first twenty minutes
- [ ] A longer autolyse with the whole-wheat flour
- [ ] Rye in the starter[^rye]

[^rye]: A neighbour swears by a spoonful of rye flour at each feed.
"""


def rise_chart(path):
    """A small chart of two rises, hour by hour (sea level grey, 1,800 m green): the
    picture the article shows."""
    bars = []
    for hour, (coast, high) in enumerate([(10, 14), (22, 34), (38, 58), (55, 80), (70, 96)]):
        x = 40 + hour * 88
        bars += ["-fill", "#9aa5a0", "-draw", f"rectangle {x},{110 - coast} {x + 30},110",
                 "-fill", "#2b6f62", "-draw", f"rectangle {x + 34},{110 - high} {x + 64},110"]
    subprocess.run(["convert", "-size", "480x120", "xc:#fbfaf6", "-fill", "none", "-stroke", "#c9c4b8",
                    "-draw", "line 30,110 470,110", "-stroke", "none", *bars, path], check=True)


class ReadmeScreenshot(unittest.TestCase):
    def test_the_main_window(self):
        # Removed after the program has ended and left its logs (class cleanups run last
        # first).
        os.makedirs(f"{WORKSPACE}/images")
        self.addClassCleanup(shutil.rmtree, WORKSPACE, True)
        artifacts = tempfile.mkdtemp(prefix="postwren-readme-")
        self.addClassCleanup(shutil.rmtree, artifacts, True)
        with open(f"{WORKSPACE}/{ARTICLE}", "w", encoding="utf-8") as f:
            f.write(TEXT)
        rise_chart(f"{WORKSPACE}/images/rise.png")

        app = Program(type(self), "readme", {}, POSTWREN, artifacts)
        app.workspaces["articles"] = WORKSPACE
        app.open_in_workspace("articles", ARTICLE)
        app.choose_from_menu("view/split")
        eventually(lambda: app.page.script(
            "const image = document.querySelector('#preview-content img');"
            "return image && image.complete && image.naturalWidth > 0 && document.querySelector('#preview-content .katex')"),
            what="the preview with its picture and formula")
        app.page.painted()
        with open(PICTURE, "wb") as f:
            f.write(app.page.screenshot())


if __name__ == "__main__":
    unittest.main()
