"""How fast the article editor keeps up with typing, on a private X display (Xvfb) with a
fresh home folder: articles of 5 KB, 300 KB, 1 MB and 5 MB, each opened from the list
and typed into at a person's pace, in the edit view and in the split view, and beside
them a bare <textarea> laid over the editor in the same page, with the same text. Then
bursts at a writer's pace that do not wait for the keys to be painted (BURST_KEYS keys,
BURST_RATE a second) into articles of 30 KB, 1 MB and 5 MB in both views, each reported
as the time from its last key to the whole burst painted in the editor (and, in the
split view, in the preview, which follows once typing pauses); and keys into an article
of one line of 1 MB, one at a time, in both views.

Every figure is read off the screen. A key counts as painted at the first capture of
the body's first lines that differs from the capture before the key by more than a
blinking caret does; keys go through the XTEST extension, as xdotool sends them, from
the benchmark's own X connection so that each press is timed to the millisecond. Each
key waits until the one before it is painted, its lines have stopped changing and
PACE_SECONDS have passed; a series ends after KEYS keys or SERIES_SECONDS, whichever
comes first. The preview's delay runs from a key pressed after a pause to its change
painted in the preview. No measurement begins while a notice is shown above the page,
whose fading would move the lines measured, and each types into the article's own first
line (x's typed there before are taken out first). A burst counts as painted at the
first capture that shows what the screen shows once the page holds every key of it and
has settled. Opening an article (a click on its entry) and switching from the edit to
the split view (the View menu, by keys) count as done at the first screen capture that
shows what the screen shows once it has settled, after the page says it has opened the
article or shows the split view (a busy page shows nothing new for a long time).
Meanwhile a timer of the page ticking every 10 ms gives the longest time the page could
take no event (a close request waits that long for its answer), as it does for a few
seconds after Ctrl+End sends the editor to the end of the article, whose text it then
highlights; once, the window manager's close during a switch of the 5 MB article to the
split view is timed to its answer as the program logs it. No figure is checked against
a goal: this only measures. Without a graphics device WebKit draws in software, and a
busy machine delays its frames: the bare textarea, measured in the same run, shows what
the webview costs alone.

The page is driven through WebKitWebDriver only between measurements (to find where
things are, to lay the bare textarea over the editor, to take out x's typed before),
and the program draws its pages as it does when a person starts it (--usual-drawing):
on a machine without a graphics device, directly, without the OpenGL compositing a
WebDriver session keeps.

usage: /usr/bin/python3 typing_bench.py POSTWREN [KEYS] [--bursts]
  --bursts: only the bursts and the long line
"""

import json
import os
import random
import signal
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "desktop", "gtk"))

from desktop_session import Display, Page, ProgramHome, close_like_a_window_manager, eventually  # noqa: E402
from screen import capture, changed_bytes, coarse_capture, differing, root_window  # noqa: E402
from Xlib import X, XK, display as xdisplay  # noqa: E402
from Xlib.ext import xtest  # noqa: E402

SIZES = [("5 KB", 5_000), ("300 KB", 300_000), ("1 MB", 1_000_000), ("5 MB", 5_000_000)]
BURST_SIZES = [("30 KB", 30_000), ("1 MB", 1_000_000), ("5 MB", 5_000_000)]
LINE = ("1 MB line", 1_000_000)  # an article of one line
BURST_RATE = 10  # keys a second, a writer's pace
BURST_KEYS = 50  # five seconds of them
PACE_SECONDS = 0.15  # a quick typist's interval between keys
SERIES_SECONDS = 60.0
KEY_TIMEOUT = 60.0
PREVIEW_SAMPLES = 3
END_SECONDS = 4.0  # how long the page is watched after Ctrl+End
SETTLED_SECONDS = 1.5  # a screen unchanged this long has settled
SETTLE_TIMEOUT = 90.0
TOLERANCE = 0.05  # the share of a change that may still be missing when it counts as shown
STILL = 40  # coarse samples that a blinking caret changes fewer of
CHANGED = 300  # bytes of a capture that a blinking caret changes fewer of; a typed key shifts a line
STILL_SECONDS = 0.03  # a box unchanged between two captures this far apart has been painted
BAND = 60  # pixels of the body's first lines that a typed key changes
# The menu bar's titles: App, File, Edit, Format, Insert, View, Help; the View items.
FILE_TO_VIEW = 4
VIEW_ITEMS = ["view/edit", "view/split"]

WORDS = ("the writer keeps every word of a chapter in plain text while the preview follows along with "
         "headings lists links and code").split()


def sentences(rng):
    """Sentences with emphasis and links, drawn from `rng`, without end."""
    while True:
        words = [rng.choice(WORDS) for _ in range(rng.randint(8, 18))]
        if rng.random() < 0.3:
            words[2] = f"*{words[2]}*"
        if rng.random() < 0.2:
            words[5] = f"[{words[5]}](https://example.org/{words[5]})"
        yield " ".join(words).capitalize() + "."


def article(size, seed):
    """Markdown of about `size` bytes, as a book chapter is made: a long first paragraph,
    then sections of headings, paragraphs with emphasis and links, lists and code."""
    rng = random.Random(seed)
    said = sentences(rng)

    def sentence():
        return next(said)

    parts = [" ".join(sentence() for _ in range(6))]
    section = 0
    while sum(len(p) + 2 for p in parts) < size:
        section += 1
        parts.append(f"## Section {section}")
        for _ in range(4):
            parts.append(" ".join(sentence() for _ in range(rng.randint(3, 7))))
        parts.append("\n".join(f"- {sentence()}" for _ in range(4)))
        parts.append("```\n" + "\n".join(f"let line{n} = {n};" for n in range(4)) + "\n```")
    return "\n\n".join(parts) + "\n"


def one_line(size, seed):
    """A paragraph of about `size` bytes on one line."""
    said = sentences(random.Random(seed))
    line = []
    length = 0
    while length < size:
        line.append(next(said))
        length += len(line[-1]) + 1
    return " ".join(line) + "\n"


def quantiles(values):
    """(median, 95th percentile) of a list of seconds, in milliseconds."""
    if not values:
        return None, None
    ordered = sorted(values)
    p95 = ordered[min(len(ordered) - 1, round(0.95 * (len(ordered) - 1)))]
    return statistics.median(ordered) * 1000, p95 * 1000


class Screen:
    """The display as a person meets it: keys and clicks through XTEST, and captures."""

    def __init__(self, display_name):
        self.x = xdisplay.Display(display_name)
        self.root = root_window(display_name)

    def key(self, name):
        """Presses and releases a key ("x", "Return", "ctrl+Home"); gives the press time."""
        *modifiers, key = name.split("+")
        codes = [self.x.keysym_to_keycode(XK.string_to_keysym({"ctrl": "Control_L"}.get(m, m))) for m in modifiers]
        code = self.x.keysym_to_keycode(XK.string_to_keysym(key))
        for c in codes:
            xtest.fake_input(self.x, X.KeyPress, c)
        xtest.fake_input(self.x, X.KeyPress, code)
        self.x.sync()
        pressed = time.monotonic()
        xtest.fake_input(self.x, X.KeyRelease, code)
        for c in reversed(codes):
            xtest.fake_input(self.x, X.KeyRelease, c)
        self.x.sync()
        return pressed

    def click(self, x, y):
        xtest.fake_input(self.x, X.MotionNotify, x=int(x), y=int(y))
        self.x.sync()
        time.sleep(0.1)
        xtest.fake_input(self.x, X.ButtonPress, 1)
        self.x.sync()
        pressed = time.monotonic()
        xtest.fake_input(self.x, X.ButtonRelease, 1)
        self.x.sync()
        return pressed

    def focus(self, window):
        self.x.set_input_focus(self.x.create_resource_object("window", int(window)), X.RevertToParent, X.CurrentTime)
        self.x.sync()

    def grab(self, box):
        return capture(self.root, *box)

    def coarse(self, box):
        return coarse_capture(self.root, *box)


class ProgramWithArticles:
    """`program` started in a fresh home (its folder named from `prefix`) whose workspace
    holds `texts` (article name -> text), drawing as it does when a person starts it."""

    def __init__(self, program, prefix, texts):
        self.home = ProgramHome(prefix, lang="en_US.UTF-8", language="en")
        self.workspace = f"{self.home.path}/articles"
        os.makedirs(self.workspace)
        for name, text in texts.items():
            with open(f"{self.workspace}/{self.file(name)}", "w") as f:
                f.write(text)
        settings_file = f"{self.home.data_dir}/settings.json"
        with open(settings_file) as f:
            settings = json.load(f)
        settings["workspace_dir"] = self.workspace
        with open(settings_file, "w") as f:
            json.dump(settings, f)
        self.display = Display(self.home.env)
        self.page = Page(self.display.env, program, ["--automation", "--usual-drawing"],
                         f"{self.home.path}/webdriver.log")
        self.window = eventually(lambda: self.page.main_window(self.display), timeout=90, what="the main window")
        self.screen = Screen(self.display.env["DISPLAY"])

    @staticmethod
    def file(name):
        """The file of the article `name` ("5 MB" -> "5mb.md")."""
        return name.replace(" ", "").lower() + ".md"

    def close(self):
        self.page.close()
        self.display.close()
        self.home.close()


class Bench(ProgramWithArticles):
    def __init__(self, program, keys):
        self.keys = keys
        self.texts = {}
        for n, (name, size) in enumerate(SIZES + BURST_SIZES):
            self.texts.setdefault(name, article(size, n))
        self.texts[LINE[0]] = one_line(LINE[1], len(self.texts))
        super().__init__(program, "postwren-typing-", self.texts)
        x, y, width, height = self.display.geometry(self.window)
        bar = height - self.page.script("return window.innerHeight")
        self.origin = (x, y + bar)  # the page's (0, 0) on the screen
        self.window_box = (x, y, width, height)
        self.menu_bar = (x + 62, y + bar // 2)

    # ---- where things are (asked of the page between measurements) ----

    def rect(self, css):
        """The element's rectangle on the screen: (x, y, width, height)."""
        r = self.page.script("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                             "return [r.left, r.top, r.width, r.height];", css)
        return (round(self.origin[0] + r[0]), round(self.origin[1] + r[1]), round(r[2]), round(r[3]))

    def without_notice(self):
        """Waits for a notice above the page (a save's fades after a few seconds) to be
        gone: when it goes, everything below it moves up a line, which would look like a
        change painted, or move what is measured out of a box found before."""
        eventually(lambda: not self.page.shown("#notice"), timeout=SETTLE_TIMEOUT, what="the notice to fade")

    def band(self, css):
        self.without_notice()
        x, y, width, _ = self.rect(css)
        return (x, y, width, BAND)

    # ---- measuring ----

    def settled(self, box, act=None, done=None):
        """Captures `box` until it stays unchanged, after `act` (which gives the time it
        acted at) if given; gives the seconds from the act to the first capture that
        shows what it settled on (None when that is what it showed before). `done`, asked
        of the page meanwhile from a thread of its own, tells when the page has done what
        it was asked: until then no stillness counts (a busy page shows nothing new for a
        long time)."""
        return self.settled_all([box], act, done, interval=0.05)[0]

    def settled_all(self, boxes, act=None, done=None, interval=0.05):
        """`settled` for several boxes at once, captured in turn: the seconds from the act
        to each one's first capture that shows what it settled on, or None for a box that
        settled on what it showed before the act (no change to time). `done` is asked
        every `interval` seconds."""
        finished = []  # the time the page was done
        if done:
            def wait():
                try:
                    eventually(done, timeout=SETTLE_TIMEOUT, interval=interval)
                except AssertionError:
                    pass  # the capture loop gives up by itself
                finished.append(time.monotonic())
            threading.Thread(target=wait, daemon=True).start()
        befores = [self.screen.coarse(box) for box in boxes]
        started = act() if act else time.monotonic()
        frames = [[(started, before)] for before in befores]  # and each capture that differs from the one before it
        while True:
            now = time.monotonic()
            for box, seen in zip(boxes, frames):
                frame = self.screen.coarse(box)
                if changed_bytes(frame, seen[-1][1]) > STILL:
                    seen.append((now, frame))
            if done and not finished:
                still_since = now
            else:
                still_since = max([seen[-1][0] for seen in frames] + finished)
            if now - still_since > SETTLED_SECONDS or now - started > SETTLE_TIMEOUT:
                break
        shown = []
        for before, seen in zip(befores, frames):
            final = seen[-1][1]
            change = differing(before, final)
            if change == 0:
                shown.append(None)
                continue
            shown.append(next(t for t, frame in seen if differing(frame, final) <= TOLERANCE * change) - started)
        return shown

    def painted(self, box, before, pressed):
        """Seconds from `pressed` until `box` differs from `before` by more than a
        blinking caret makes it; None when it does not within KEY_TIMEOUT."""
        while True:
            now = time.monotonic()
            if changed_bytes(self.screen.grab(box), before) > CHANGED:
                return now - pressed
            if now - pressed > KEY_TIMEOUT:
                return None

    def still(self, box):
        """A capture of `box` once it has stopped changing: a key's change may be painted
        in more than one frame, and a later frame must not count as the next key's."""
        before = self.screen.grab(box)
        started = time.monotonic()
        while time.monotonic() - started < KEY_TIMEOUT:
            time.sleep(STILL_SECONDS)
            now = self.screen.grab(box)
            if changed_bytes(now, before) <= CHANGED:
                return now
            before = now
        return before

    def press(self, box):
        """Presses a key; gives its time and the seconds until `box` shows a change (None
        when it does not)."""
        before = self.still(box)
        pressed = self.screen.key("x")
        return pressed, self.painted(box, before, pressed)

    def type_series(self, css):
        """Types up to `keys` keys at the start of the field `css` (which has the focus);
        gives the seconds from each press to its character painted."""
        box = self.band(css)
        self.settled(box)
        latencies = []
        started = time.monotonic()
        while len(latencies) < self.keys and time.monotonic() - started < SERIES_SECONDS:
            pressed, latency = self.press(box)
            if latency is None:
                break
            latencies.append(latency)
            time.sleep(max(0.0, pressed + PACE_SECONDS - time.monotonic()))
        return latencies

    def preview_delays(self, body, preview):
        """Seconds from a key pressed after a pause to its change painted in the preview."""
        delays = []
        body_box, preview_box = self.band(body), self.band(preview)
        for _ in range(PREVIEW_SAMPLES):
            self.settled(preview_box)
            _, delay = self.press(preview_box)
            if delay is not None:
                delays.append(delay)
            self.settled(body_box)
        return delays

    def typed_at_start(self):
        """How many x's the editor's text holds at its start, and the preview's first block."""
        return self.page.body("return [view.state.doc.sliceString(0, 1000).match(/^x*/)[0].length,"
                              " (document.querySelector('#preview-content > *')?.textContent ?? '')"
                              ".match(/^x*/)[0].length];")

    def burst(self, body, preview=None):
        """Types BURST_KEYS keys at the start of the field `body` (which has the focus),
        BURST_RATE a second, without waiting for them to be painted; gives the seconds
        from the last key to the whole burst painted in the field and, when given, in the
        `preview` (once the page holds every key, there too)."""
        boxes = [self.band(body)] + ([self.band(preview)] if preview else [])
        for box in boxes:
            self.settled(box)
        typed, _ = self.typed_at_start()
        wanted = [typed + BURST_KEYS] * len(boxes)

        def keys():
            start = time.monotonic()
            for n in range(BURST_KEYS):
                time.sleep(max(0.0, start + n / BURST_RATE - time.monotonic()))
                pressed = self.screen.key("x")
            return pressed

        # Asked seldom, to take little of the page's time.
        return self.settled_all(boxes, keys, lambda: self.typed_at_start()[:len(boxes)] == wanted, interval=0.25)

    # ---- what a person does ----

    def choose_view(self, item):
        """Picks a View menu item from the menu bar with keys; gives the time of Return."""
        self.screen.click(*self.menu_bar)
        time.sleep(0.3)
        for key in ["Right"] * FILE_TO_VIEW + ["Down"] * (VIEW_ITEMS.index(item) + 1):
            self.screen.key(key)
            time.sleep(0.12)
        return self.screen.key("Return")

    def start_typing_in(self, css):
        """Clicks at the start of the field's first line (its text is scrolled to the top).
        In the body, the x's that the steps before typed there are first taken out again
        (through the page): each measurement types into the article's own first line,
        which the bands show, where a run of x's longer than a line would leave the text
        a key moves below them."""
        if css == "#article-body":
            self.page.body("const n = view.state.doc.sliceString(0, 1000).match(/^x*/)[0].length;"
                           "if (n) view.dispatch({changes: {from: 0, to: n}});")
        x, y, _, _ = self.rect(css)
        self.screen.click(x + 12, y + 18)
        self.screen.key("Home")
        time.sleep(0.3)

    def watch_page(self):
        """Starts (again) the page's timer that notes the longest gap between its ticks."""
        self.page.script("""
            clearInterval(window.benchTicks);
            let last = performance.now();
            window.benchLongest = 0;
            window.benchTicks = setInterval(() => {
              const now = performance.now();
              window.benchLongest = Math.max(window.benchLongest, now - last);
              last = now;
            }, 10);""")

    def longest_busy(self):
        """Seconds of the longest gap between the page's ticks since watch_page."""
        return self.page.script("return window.benchLongest") / 1000

    def close_answer(self):
        """Types a key into the open article (so that the close asks), switches to the split
        view and closes the window as its window manager does at once; gives the seconds
        the page took to answer the close, as the program logs it, cancels the close, and
        leaves the article saved in the edit view, as the steps after it expect."""
        self.start_typing_in("#article-body")
        self.screen.key("x")
        before = self.home.log_text().count(" answered after ")
        self.choose_view("view/split")
        close_like_a_window_manager(self.display.env["DISPLAY"], self.window)
        answers = eventually(lambda: [line for line in self.home.log_text().splitlines()
                                      if " answered after " in line][before:], timeout=SETTLE_TIMEOUT,
                             what="the page's answer to the close")
        eventually(lambda: self.page.script("return document.getElementById('question').open"),
                   timeout=SETTLE_TIMEOUT, what="the close question")
        time.sleep(0.6)  # keys in a question's first half second answer nothing
        self.screen.key("Escape")
        eventually(lambda: not self.page.script("return document.getElementById('question').open"),
                   timeout=SETTLE_TIMEOUT, what="the close question cancelled")
        self.choose_view("view/edit")
        eventually(lambda: self.mode() == "edit", what="the edit view")
        self.save()
        return int(answers[0].rsplit(" after ", 1)[1].split()[0]) / 1000

    def busy_at_the_end(self):
        """Seconds of the longest time the page could take no event while the editor,
        sent to the article's end (Ctrl+End), highlights the text up to there; back at the
        start afterwards."""
        self.watch_page()
        self.screen.key("ctrl+End")
        time.sleep(END_SECONDS)
        busy = self.longest_busy()
        self.screen.key("ctrl+Home")
        return busy

    def mode(self):
        return self.page.script("return document.getElementById('editor').dataset.mode")

    def open(self, name):
        """Opens the article by a click on its entry; gives the seconds until it shows."""
        self.without_notice()
        entry = self.rect(f'#article-list [data-path="{self.file(name)}"]')
        page_box = self.rect("#editor") if self.page.shown("#editor") else self.rect("main")

        def opened():
            return self.page.text("#editor-path") == self.file(name)

        seconds = self.settled(page_box, lambda: self.screen.click(entry[0] + 20, entry[1] + entry[3] / 2), opened)
        # A question (unsaved changes a step before left) would have kept it from opening.
        eventually(opened, timeout=1, what=f"{name} open")
        return seconds

    def bare_textarea(self, name):
        """Lays a bare textarea with the article's text over the editor's body."""
        self.page.script("""
            const body = document.getElementById('article-body').getBoundingClientRect();
            const bare = document.createElement('textarea');
            bare.id = 'bench-bare';
            bare.spellcheck = false;
            bare.style.cssText = `position: fixed; left: ${body.left}px; top: ${body.top}px; width: ${body.width}px;
              height: ${body.height}px; z-index: 10; font: 14px/1.5 ui-monospace, monospace; padding: 10px;
              box-sizing: border-box; resize: none`;
            bare.value = arguments[0];
            document.body.append(bare);""", self.texts[name])

    def save(self):
        """Ctrl+S, as a writer saves; done once the editor's mark says so (a notice may
        have taken the save's place by then)."""
        self.screen.focus(self.window)
        self.screen.key("ctrl+s")
        eventually(lambda: self.page.text("#editor-dirty") == "Saved", timeout=120, what="the save")

    def run_size(self, name):
        figures = {}
        self.screen.focus(self.window)
        self.watch_page()
        figures["open"] = self.open(name)
        figures["open busy"] = self.longest_busy()
        self.start_typing_in("#article-body")
        figures["edit"] = self.type_series("#article-body")
        figures["end busy"] = self.busy_at_the_end()
        self.watch_page()
        figures["switch"] = self.settled(self.rect("#editor"), lambda: self.choose_view("view/split"),
                                         lambda: self.mode() == "split" and self.page.shown("#preview-content > *"))
        figures["switch busy"] = self.longest_busy()
        self.start_typing_in("#article-body")
        figures["split"] = self.type_series("#article-body")
        figures["preview"] = self.preview_delays("#article-body", "#preview-scroller")
        self.choose_view("view/edit")
        eventually(lambda: self.mode() == "edit", what="the edit view")
        self.save()
        self.bare_textarea(name)
        self.start_typing_in("#bench-bare")
        figures["bare"] = self.type_series("#bench-bare")
        self.page.script("document.getElementById('bench-bare').remove()")
        return figures

    def run_bursts(self, name):
        """The burst's lag in the edit view, and in the split view in the editor and the
        preview; the article is saved afterwards."""
        self.screen.focus(self.window)
        self.open(name)
        self.start_typing_in("#article-body")
        (edit,) = self.burst("#article-body")
        self.choose_view("view/split")
        eventually(lambda: self.mode() == "split" and self.page.shown("#preview-content > *"), timeout=SETTLE_TIMEOUT,
                   what="the split view")
        self.settled(self.rect("#editor"))
        self.start_typing_in("#article-body")
        split, preview = self.burst("#article-body", "#preview-scroller")
        self.choose_view("view/edit")
        eventually(lambda: self.mode() == "edit", what="the edit view")
        self.save()
        return {"edit": edit, "split": split, "preview": preview}

    def run_line(self):
        """Keys into the one long line, one at a time, in the edit and the split view."""
        name = LINE[0]
        self.screen.focus(self.window)
        self.open(name)
        self.start_typing_in("#article-body")
        figures = {"edit": self.type_series("#article-body")}
        self.choose_view("view/split")
        eventually(lambda: self.mode() == "split" and self.page.shown("#preview-content > *"), timeout=SETTLE_TIMEOUT,
                   what="the split view")
        self.settled(self.rect("#editor"))
        self.start_typing_in("#article-body")
        figures["split"] = self.type_series("#article-body")
        self.choose_view("view/edit")
        eventually(lambda: self.mode() == "edit", what="the edit view")
        self.save()
        return figures


def timed(seconds, unit="s"):
    """A figure of `settled`, in seconds or milliseconds; None is a box that never changed."""
    if seconds is None:
        return "no change seen"
    return f"{seconds:.2f} s" if unit == "s" else f"{seconds * 1000:6.0f} ms"


def report(name, figures):
    for view in ("edit", "split", "bare"):
        median, p95 = quantiles(figures[view])
        shown = f"median {median:7.1f} ms, p95 {p95:7.1f} ms" if median is not None else "nothing painted"
        print(f"{name:>7} {view:<5} key → painted: {shown} ({len(figures[view])} keys)", flush=True)
    preview = figures["preview"]
    preview_text = f"{statistics.median(preview):.2f} s" if preview else "-"
    print(f"{name:>7} open {timed(figures['open'])}, edit → split {timed(figures['switch'])}, "
          f"preview after a pause {preview_text} (median of {len(preview)} of {PREVIEW_SAMPLES} painted within "
          f"{KEY_TIMEOUT:.0f} s)", flush=True)
    print(f"{name:>7} the page busy at most {figures['open busy']:.2f} s while opening, "
          f"{figures['switch busy']:.2f} s while switching, {figures['end busy']:.2f} s after Ctrl+End", flush=True)


def report_bursts(name, figures):
    print(f"{name:>7} burst of {BURST_KEYS} keys at {BURST_RATE}/s, last key → all painted: "
          f"edit view {timed(figures['edit'], 'ms')}, split view {timed(figures['split'], 'ms')} "
          f"(its preview {timed(figures['preview'], 'ms')})", flush=True)


def report_line(figures):
    for view in ("edit", "split"):
        median, p95 = quantiles(figures[view])
        shown = f"median {median:7.1f} ms, p95 {p95:7.1f} ms" if median is not None else "nothing painted"
        print(f"{LINE[0]:>9} {view:<5} key → painted: {shown} ({len(figures[view])} keys)", flush=True)


def main():
    # A benchmark stopped from outside still ends its display and removes its home.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    arguments = [a for a in sys.argv[1:] if a != "--bursts"]
    only_bursts = len(arguments) < len(sys.argv) - 1
    program = arguments[0]
    keys = int(arguments[1]) if len(arguments) > 1 else 30
    bench = Bench(program, keys)
    try:
        eventually(lambda: bench.page.shown('#article-list [data-path="5kb.md"]'), what="the article list")
        print(f"typing_bench: up to {keys} keys a series, {PACE_SECONDS * 1000:.0f} ms apart at least, "
              f"{SERIES_SECONDS:.0f} s at most", flush=True)
        if not only_bursts:
            for name, _ in SIZES:
                report(name, bench.run_size(name))
            print(f"{SIZES[-1][0]:>7} a close during the switch to the split view answered after "
                  f"{bench.close_answer():.3f} s", flush=True)
        for name, _ in BURST_SIZES:
            report_bursts(name, bench.run_bursts(name))
        report_line(bench.run_line())
    finally:
        bench.close()


if __name__ == "__main__":
    main()
