"""How soon a writer's last key, or a paste, is in the recovery copy on disk, on a private
X display (Xvfb) with a fresh home folder: articles of 30 KB, 300 KB, 5 MB and 16 MB,
each opened from the list and typed into at its end at a person's pace (a few keys at a
time through XTEST, as xdotool sends them), and pastes of 1 MB and 5 MB by Ctrl+V. The
time runs from the last key pressed (or the paste's Ctrl+V) until the copy the program
keeps in its data folder holds what was typed or pasted, as the program itself would
read it back after a crash; the disk is watched every few milliseconds. No figure is
checked against a goal: this only measures.

The program draws its pages as it does when a person starts it (--usual-drawing); the
page is driven through WebKitWebDriver only between measurements (to open an article).

usage: /usr/bin/python3 recovery_copy_bench.py POSTWREN [ROUNDS]
"""

import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "desktop", "gtk"))

import recovery_store  # noqa: E402
from desktop_session import eventually  # noqa: E402
from typing_bench import ProgramWithArticles, article  # noqa: E402

SIZES = [("30 KB", 30_000), ("300 KB", 300_000), ("5 MB", 5_000_000), ("16 MB", 16_000_000)]
PASTES = [("1 MB", 1_000_000), ("5 MB", 5_000_000)]
KEYS = "wordsx"  # typed each round, one key at a time (lower case: the keys go without Shift)
PACE_SECONDS = 0.12
POLL_SECONDS = 0.005
COPY_TIMEOUT = 60.0


class Bench(ProgramWithArticles):
    def __init__(self, program):
        texts = {name: article(size, n) for n, (name, size) in enumerate(SIZES)}
        super().__init__(program, "postwren-copy-", texts)

    def kept(self, relative):
        return recovery_store.kept_body(self.home.data_dir, relative) or ""

    def until_kept(self, relative, ends_with, since):
        """Seconds from `since` until the copy of `relative` ends with `ends_with`."""
        deadline = time.monotonic() + COPY_TIMEOUT
        while not self.kept(relative).endswith(ends_with):
            if time.monotonic() > deadline:
                raise AssertionError(f"no copy of {relative} after {COPY_TIMEOUT} s")
            time.sleep(POLL_SECONDS)
        return time.monotonic() - since

    def open_at_end(self, relative):
        self.page.click(f'#article-list [data-path="{relative}"]')
        eventually(lambda: self.page.text("#editor-path") == relative, timeout=120, what=f"{relative} open")
        self.page.click("#article-body")
        self.screen.focus(self.window)
        self.screen.key("ctrl+End")
        time.sleep(1)

    def save(self):
        self.screen.key("ctrl+s")
        eventually(lambda: self.page.text("#editor-dirty") == "Saved", timeout=120, what="the save")
        time.sleep(1)

    def typing(self, name, rounds):
        """Seconds from each round's last key to the copy holding it."""
        relative = self.file(name)
        self.open_at_end(relative)
        typed, delays = "", []
        for _ in range(rounds):
            for key in KEYS:
                last = self.screen.key(key)
                time.sleep(PACE_SECONDS)
            typed += KEYS
            delays.append(self.until_kept(relative, typed, last))
            time.sleep(1)
        self.save()
        return delays

    def paste(self, size, rounds):
        """Seconds from each Ctrl+V of `size` bytes into the article to the copy holding
        the paste."""
        relative = self.file(SIZES[0][0])
        self.open_at_end(relative)
        delays = []
        for n in range(rounds):
            text = article(size, 100 + n)
            # xclip stays in the background to serve the paste.
            subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text.encode(), env=self.display.env,
                           check=True, timeout=60)
            pressed = self.screen.key("ctrl+v")
            delays.append(self.until_kept(relative, text[-200:], pressed))
            # Each round pastes into the article as it was opened: five pastes of 5 MB
            # would pass the most the editor holds.
            self.screen.key("ctrl+z")
            time.sleep(1)
        self.save()
        return delays


def figures(delays):
    return f"median {statistics.median(delays) * 1000:7.0f} ms, max {max(delays) * 1000:7.0f} ms"


def main():
    program = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    bench = Bench(program)
    try:
        eventually(lambda: bench.page.shown(f'#article-list [data-path="{bench.file(SIZES[0][0])}"]'), timeout=120,
                   what="the article list")
        print("From the last key to the recovery copy on disk:")
        for name, _ in SIZES:
            print(f"  typing into {name:>6}: {figures(bench.typing(name, rounds))}")
        print("From Ctrl+V to the recovery copy on disk (into the 30 KB article):")
        for name, size in PASTES:
            print(f"  a paste of {name:>6}: {figures(bench.paste(size, rounds))}")
    finally:
        bench.close()


if __name__ == "__main__":
    main()
