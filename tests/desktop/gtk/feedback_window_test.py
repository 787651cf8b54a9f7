"""The feedback window for real: the program (the test build that sends its analytics
to a loopback service) on a private X display, started by WebKitWebDriver; the window
opened from the tray and through the page's IPC, its page driven through WebDriver in
both languages and both themes, and a report with images that reaches the service.
Screenshots of the page in each theme are kept in the artifact folder.

usage: feedback_window_test.py POSTWREN_WITH_PEERS ANALYTICS_PEER_SCRIPT ARTIFACT_FOLDER
"""

import base64
import json
import os
import subprocess
import sys
import unittest

from desktop_tools import exit_unless_tools

if __name__ == "__main__":
    exit_unless_tools("feedback_window")

from desktop_session import Display, ProgramHome, TrayHost, WebDriver, eventually, png  # noqa: E402 (needs gi)

POSTWREN = sys.argv.pop(1)
ANALYTICS_PEER = sys.argv.pop(1)
ARTIFACTS = sys.argv.pop(1)

FEEDBACK_PATH = "/api/v0/feedback"
MAX_IMAGE_BYTES = 5 * 1024 * 1024

# The texts the page shows, by language.
TEXTS = {
    "en": {
        "title": "Send Feedback", "type-label": "Type", "submit": "Submit", "cancel": "Cancel",
        "file-button": "Choose Files", "bug": "Bug", "suggestion": "Suggestion",
        "errorType": "Please select a feedback type.",
        "errorContent": "Please enter feedback content.",
        "errorContentLength": "Content must not exceed 5,000 characters.",
        "errorImageCount": "Please select at most 5 images.",
        "errorImageSize": 'Image "{name}" exceeds 5 MB.',
        "errorImageType": "Skipped non-image files: {name}",
        "errorSubmit": "Failed to submit: {message}",
        "success": "Thank you! Your feedback has been submitted.",
    },
    "zh": {
        "title": "发送反馈", "type-label": "类型", "submit": "提交", "cancel": "取消",
        "file-button": "选择文件", "bug": "Bug", "suggestion": "建议",
        "errorType": "请选择反馈类型。",
        "errorContent": "请输入反馈内容。",
        "errorContentLength": "内容不能超过 5,000 个字符。",
        "errorImageCount": "最多选择 5 张图片。",
        "errorImageSize": '图片 "{name}" 超过 5 MB。',
        "errorImageType": "已跳过非图片文件：{name}",
        "errorSubmit": "提交失败：{message}",
        "success": "感谢您的反馈！",
    },
}
BACKGROUND = {"light": "rgb(245, 245, 247)", "dark": "rgb(28, 28, 30)"}


class FeedbackDriver(WebDriver):
    """The session's windows."""

    def handles(self):
        return self._send("GET", f"/session/{self.session}/window/handles")

    def switch_to(self, handle):
        self._send("POST", f"/session/{self.session}/window", {"handle": handle})


class FeedbackWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(ARTIFACTS, exist_ok=True)
        # The interface language is Chinese, so the tray opens the Chinese page.
        cls.home = ProgramHome("postwren-feedback-", lang="en_US.UTF-8", language="zh-CN")
        cls.addClassCleanup(cls.home.close)
        cls.service_log = f"{cls.home.path}/service.jsonl"
        cls.service = subprocess.Popen(["/usr/bin/python3", ANALYTICS_PEER, "--log", cls.service_log],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        cls.addClassCleanup(cls._stop_service)
        port = int(cls.service.stdout.readline().split()[1])
        cls.display = Display(cls.home.env)
        cls.addClassCleanup(cls.display.close)
        cls.tray = TrayHost(cls.display.env["DBUS_SESSION_BUS_ADDRESS"])
        cls.addClassCleanup(cls.tray.close)
        cls.addClassCleanup(cls.home.keep_logs, ARTIFACTS, "feedback-")
        args = ["--analytics-host", f"http://127.0.0.1:{port}", "--analytics-key", "A-QZ-0123456789", "--automation"]
        cls.driver = FeedbackDriver(cls.display.env, POSTWREN, args, f"{ARTIFACTS}/feedback-webdriver.log")
        cls.addClassCleanup(cls.driver.close)
        eventually(cls.driver.page_loaded, timeout=90, what="the main page")
        cls.main = cls.driver.handles()[0]

    @classmethod
    def _stop_service(cls):
        cls.service.stdin.close()
        cls.service.wait(10)
        cls.service.stdout.close()

    def script_service(self, answers):
        self.service.stdin.write(json.dumps({"path": FEEDBACK_PATH, "answers": answers}) + "\n")
        self.service.stdin.flush()
        self.assertEqual(self.service.stdout.readline().strip(), "OK")

    def feedback_requests(self):
        if not os.path.exists(self.service_log):
            return []
        with open(self.service_log, encoding="utf-8") as f:
            return [r for r in map(json.loads, f) if r["path"] == FEEDBACK_PATH]

    # --- the window -----------------------------------------------------------------

    def open_from_main_page(self, options):
        self.driver.switch_to(self.main)
        self.assertEqual(self.driver.invoke("plugin:beaconry|open_feedback_window", {"options": options}), ("ok", None))

    def switch_to_feedback(self):
        """Drives the feedback window's page once it has loaded; returns its handle."""
        handle = eventually(lambda: [h for h in self.driver.handles() if h != self.main], what="the feedback window")[0]
        self.driver.switch_to(handle)
        eventually(self.driver.page_loaded, what="the feedback page")
        return handle

    def native_window(self, title):
        """The X window of that title, once it is visible."""
        def found():
            ids = self.display.run("xdotool", "search", "--onlyvisible", "--class", "postwren").stdout.split()
            named = [i for i in ids if self.display.run("xdotool", "getwindowname", i).stdout.strip() == title]
            return named[0] if named else None
        return eventually(found, what=f"the window {title!r}")

    def wait_closed(self, handle):
        eventually(lambda: handle not in self.driver.handles(), what="the feedback window to close")
        self.driver.switch_to(self.main)

    def screenshot(self, window, name):
        self.driver.script("window.scrollTo(0, 0)")
        self.driver.painted()
        self.display.run("import", "-window", window, f"{ARTIFACTS}/{name}.png", check=True)

    # --- the page -------------------------------------------------------------------

    def check_fits(self):
        """The page has the whole window (no menu bar above it) and, unscrolled, shows
        the form down to its buttons."""
        self.driver.script("window.scrollTo(0, 0)")
        inner, submit, cancel = self.driver.script(
            "return [window.innerHeight, ...['submit', 'cancel'].map(id =>"
            "  document.getElementById(id).getBoundingClientRect().bottom)]")
        self.assertEqual(inner, 640)
        self.assertLessEqual(submit, inner)
        self.assertLessEqual(cancel, inner)

    def message(self):
        return self.driver.script("const m = document.getElementById('message');"
                                  "return [m.className, m.textContent, m.children.length];")

    def submit_shows(self, kind, text):
        self.driver.click("#submit")
        self.assertEqual(self.message(), [kind, text, 0])

    def choose(self, files):
        """Chooses files as the file dialog would: [name, type, base64 bytes or a size]."""
        self.driver.script(
            "const input = document.getElementById('images'); const chosen = new DataTransfer();"
            "for (const [name, type, data] of arguments[0]) {"
            "  const bytes = typeof data === 'number' ? new Uint8Array(data)"
            "                : Uint8Array.from(atob(data), c => c.charCodeAt(0));"
            "  chosen.items.add(new File([bytes], name, {type}));"
            "}"
            "input.files = chosen.files; input.dispatchEvent(new Event('change'));", files)

    def previews(self):
        """Per tile: the image's alt text, whether it has loaded, and its remove button's tooltip."""
        return self.driver.script(
            "return [...document.querySelectorAll('#images-preview .preview-tile')].map(t => {"
            "  const img = t.querySelector('img'), button = t.querySelector('button');"
            "  return [img.alt, img.complete && img.naturalWidth > 0, button.title, button.textContent]; });")

    def file_status(self):
        return self.driver.script("return document.getElementById('file-status').textContent")

    def remove_all_images(self):
        while self.previews():
            self.driver.click("#images-preview .preview-tile button")
        self.assertEqual(self.file_status(), "")

    def check_page(self, locale, theme):
        """The labels and colours of the page, and every check of the form."""
        texts = TEXTS[locale]
        self.assertEqual(self.driver.script("return document.title"), texts["title"])
        self.assertEqual(self.driver.script("return document.documentElement.lang"), "en")
        for element in ("title", "type-label", "submit", "cancel", "file-button"):
            self.assertEqual(self.driver.script(f"return document.getElementById('{element}').textContent"),
                             texts[element])
        self.assertEqual(self.driver.script("return document.querySelector('[data-key=bug]').textContent"), texts["bug"])
        self.assertEqual(self.driver.script("return document.querySelector('[data-key=suggestion]').textContent"),
                         texts["suggestion"])
        self.assertEqual(self.driver.script("return document.body.className"), theme)
        self.assertEqual(self.driver.script("return getComputedStyle(document.body).backgroundColor"), BACKGROUND[theme])

        # Every check in its turn: the first one that fails is shown.
        self.submit_shows("error", texts["errorType"])
        self.driver.click("input[value=bug]")
        self.driver.send_keys("#content", "   ")
        self.submit_shows("error", texts["errorContent"])
        self.driver.script("document.getElementById('content').value = ' ' + '文'.repeat(5001) + ' '")
        self.submit_shows("error", texts["errorContentLength"])
        # A character outside the basic plane counts twice.
        self.driver.script("document.getElementById('content').value = '\\u{1F600}'.repeat(2500) + 'a'")
        self.submit_shows("error", texts["errorContentLength"])

        # 5000 characters pass; of the images the first one too big is named, as text.
        self.driver.script("document.getElementById('content').value = 'x'.repeat(5000)")
        big = "<b>big</b>.png"
        self.choose([["limit.png", "image/png", MAX_IMAGE_BYTES], [big, "image/png", MAX_IMAGE_BYTES + 1],
                     ["bigger.png", "image/png", MAX_IMAGE_BYTES + 2]])
        self.assertEqual(self.file_status(), "3 files")
        self.submit_shows("error", texts["errorImageSize"].replace("{name}", big))
        self.remove_all_images()

        # Files of other types are skipped and named; images are held up to five.
        pdf = "<img src=x onerror=\"window.__injected = 1\">.pdf"
        shot = base64.b64encode(png(8, 8, (200, 40, 40))).decode()
        self.choose([[pdf, "application/pdf", 10], ["a.png", "image/png", shot], ["notes.txt", "text/plain", 3]])
        self.assertEqual(self.message(), ["error", texts["errorImageType"].replace("{name}", pdf + ", notes.txt"), 0])
        self.assertEqual(self.file_status(), "1 file")
        self.choose([[f"{n}.png", "image/png", shot] for n in "bcdef"])
        self.assertEqual(self.message(), ["error", texts["errorImageCount"], 0])
        self.assertEqual(self.file_status(), "5 files")
        tiles = eventually(lambda: (lambda p: p if all(loaded for _, loaded, _, _ in p) else None)(self.previews()),
                           what="the previews to load")
        self.assertEqual([alt for alt, _, _, _ in tiles], ["a.png", "b.png", "c.png", "d.png", "e.png"])
        self.assertEqual(tiles[0][3], "×")
        self.driver.click("#images-preview .preview-tile:nth-child(2) button")
        self.assertEqual([alt for alt, _, _, _ in self.previews()], ["a.png", "c.png", "d.png", "e.png"])
        self.assertIsNone(self.driver.script("return window.__injected === undefined ? null : 1"))
        self.remove_all_images()

    def test_tray_opens_the_chinese_page_which_checks_the_form_and_cancels(self):
        self.tray.click("反馈问题...")
        handle = self.switch_to_feedback()
        self.assertEqual(self.driver.script("return location.href"),
                         "beaconry-feedback://localhost/?locale=zh&theme=light")
        window = self.native_window("发送反馈")
        geometry = self.display.run("xdotool", "getwindowgeometry", window).stdout
        self.assertIn("520x640", geometry)
        hints = self.display.run("xprop", "-id", window, "WM_NORMAL_HINTS").stdout
        self.assertIn("program specified minimum size: 520 by 640", hints)
        self.assertIn("program specified maximum size: 520 by 640", hints)
        self.check_fits()
        self.check_page("zh", "light")
        self.driver.click(".star[data-value='4']")
        self.screenshot(window, "feedback-light")

        # Opening it again only brings it forward: same page, nothing reloaded.
        self.driver.script("window.__kept = true")
        self.open_from_main_page({"locale": "en", "theme": "dark"})
        self.driver.switch_to(handle)
        self.assertEqual(self.driver.script("return [location.href, window.__kept]"),
                         ["beaconry-feedback://localhost/?locale=zh&theme=light", True])

        try:
            self.driver.click("#cancel")
        except AssertionError as e:  # the window may be gone before the click is answered
            self.assertIn("no such window", str(e))
        self.wait_closed(handle)

    def test_english_dark_page_sends_a_report_with_its_images(self):
        sent_before = len(self.feedback_requests())
        self.open_from_main_page({"locale": "en", "theme": "dark"})
        handle = self.switch_to_feedback()
        self.assertEqual(self.driver.script("return location.href"),
                         "beaconry-feedback://localhost/?locale=en&theme=dark")
        window = self.native_window("Send Feedback")
        self.check_fits()
        self.check_page("en", "dark")

        red, blue = png(16, 12, (220, 30, 30)), png(12, 16, (30, 30, 220))
        markup = "<img src=x onerror=alert(1)>.png"
        self.driver.click("input[value=suggestion]")
        self.driver.script("document.getElementById('content').value = ''")
        self.driver.send_keys("#content", "  The <b>menu</b> & the toolbar  ")
        self.driver.send_keys("#contact", " me@example.org ")
        self.driver.click(".star[data-value='2']")
        self.driver.click(".star[data-value='4']")
        self.assertEqual(self.driver.script(
            "return [...document.querySelectorAll('.star.active')].map(s => s.dataset.value)"), ["1", "2", "3", "4"])
        self.choose([[markup, "image/png", base64.b64encode(red).decode()],
                     ["blue.png", "image/png", base64.b64encode(blue).decode()]])
        eventually(lambda: all(loaded for _, loaded, _, _ in self.previews()), what="the previews to load")
        self.assertEqual([alt for alt, _, _, _ in self.previews()], [markup, "blue.png"])
        self.screenshot(window, "feedback-dark")

        # The service fails once: the error is shown and the form stays as it was.
        self.script_service([{"status": 500, "body": base64.b64encode(b"service down").decode()}])
        self.driver.click("#submit")
        failed = eventually(lambda: (lambda m: m if m[0] == "error" else None)(self.message()),
                            what="the failed submission")
        self.assertTrue(failed[1].startswith("Failed to submit: "), failed)
        self.assertIn("500", failed[1])
        self.assertEqual(failed[2], 0)
        self.assertEqual(self.driver.script("return [document.getElementById('submit').disabled,"
                                            " document.getElementById('content').value]"),
                         [False, "  The <b>menu</b> & the toolbar  "])
        self.assertEqual(len(self.previews()), 2)

        # Then it takes the report; the page thanks the user and closes its window.
        body = base64.b64encode(json.dumps({"id": 42, "status": "received"}).encode()).decode()
        self.script_service([{"status": 201, "body": body}])
        self.driver.click("#submit")
        eventually(lambda: self.message()[:2] == ["success", TEXTS["en"]["success"]], what="the thanks")
        self.assertTrue(self.driver.script("return document.getElementById('submit').disabled"))
        self.wait_closed(handle)

        requests = self.feedback_requests()[sent_before:]
        self.assertEqual(len(requests), 2)
        parts = {}
        files = []
        for part in requests[1]["form"]:
            if part["filename"] is None:
                parts[part["name"]] = base64.b64decode(part["data"]).decode()
            else:
                files.append((part["name"], part["filename"], part["content_type"], base64.b64decode(part["data"])))
        self.assertEqual(parts["type"], "suggestion")
        self.assertEqual(parts["content"], "The <b>menu</b> & the toolbar")
        self.assertEqual(parts["contact"], "me@example.org")
        self.assertEqual(parts["rating"], "4")
        self.assertEqual(files, [("images", markup, "image/png", red), ("images", "blue.png", "image/png", blue)])


if __name__ == "__main__":
    unittest.main(verbosity=2)
