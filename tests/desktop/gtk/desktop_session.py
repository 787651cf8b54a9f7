"""A private desktop for one test: an X display (Xvfb), a D-Bus session bus, a
StatusNotifier host that plays the desktop's tray, and a WebDriver session of
WebKitWebDriver that starts the program with --automation and drives its main page.

Everything runs on this machine; the WebDriver service listens on 127.0.0.1.
"""

import base64
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request
import zlib

from gi.repository import Gio, GLib


# The article's body: a CodeMirror editor, whose text and selection its editor view holds.
BODY = "#article-body"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# A machine busy with other work may take many times as long as a quiet one. A wait is
# bounded only to tell a hang, so none gives up sooner than this.
LEAST_PATIENCE = 120.0


def eventually(condition, timeout=60.0, interval=0.1, what="condition"):
    """Polls `condition` until it gives a true value, which it returns; gives up after
    `timeout` seconds, or LEAST_PATIENCE if that is longer."""
    deadline = time.monotonic() + max(timeout, LEAST_PATIENCE)
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(interval)


def recorded_exit(status_file):
    """How a program started through record_exit.py ended ("exited 0"); nothing while
    it runs."""
    try:
        with open(status_file) as f:
            return f.read() or None
    except FileNotFoundError:
        return None


def recorded_pid(status_file):
    """The process id of the program that record_exit.py runs, writing its end into
    `status_file` (the recorder's child)."""
    recorder = subprocess.run(["pgrep", "-f", "--", status_file], capture_output=True, text=True).stdout.split()
    children = subprocess.run(["pgrep", "-P", recorder[0]], capture_output=True, text=True).stdout.split()
    return int(children[0])


def program_log(data_dir):
    """The program's log file (in its data folder) as far as it is written."""
    try:
        with open(f"{data_dir}/logs/postwren.log", encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return ""


# The editor preferences of a test's home (settings.json's stored keys): the editor
# alone at start, and the article handed on as plain HTML without the list of its links,
# which the tests of the editor and of the HTML are written for. A test of the settings
# themselves writes its own.
PLAIN_EDITOR = {"view_mode": "edit", "preview_target": "document", "cite_status": False}


class ProgramHome:
    """A fresh home folder for one start of the program: the XDG folders, the program's
    data folder with its settings (interface `language`, a free bridge port, the editor
    preferences PLAIN_EDITOR), and the environment that points the program at them,
    with `lang` as the system language."""

    def __init__(self, prefix, lang, language):
        self.path = tempfile.mkdtemp(prefix=prefix)
        self.env = {k: v for k, v in os.environ.items() if not k.startswith(("LC_", "LANG"))}
        self.env.update(HOME=self.path, XDG_DATA_HOME=f"{self.path}/data", XDG_CONFIG_HOME=f"{self.path}/config",
                        XDG_CACHE_HOME=f"{self.path}/cache", XDG_RUNTIME_DIR=f"{self.path}/run",
                        TMPDIR=f"{self.path}/tmp", LANG=lang, WRENMARK_MASTER_KEY="desktop-test-key",
                        NO_AT_BRIDGE="1")
        for folder in ("data", "config", "cache", "run", "tmp"):
            os.makedirs(f"{self.path}/{folder}", mode=0o700)
        # Carets that do not blink: a window whose toolkit has drawn what it was asked to
        # stays the same picture (Display.settled).
        os.makedirs(f"{self.path}/config/gtk-3.0")
        with open(f"{self.path}/config/gtk-3.0/settings.ini", "w") as f:
            f.write("[Settings]\ngtk-cursor-blink=false\n")
        self.data_dir = f"{self.path}/data/example.postwren.postwren"
        os.makedirs(self.data_dir)
        self.bridge_port = free_port()
        with open(f"{self.data_dir}/settings.json", "w") as f:
            json.dump({"version": 8, "language": language, "bridge": {"port": self.bridge_port},
                       "editor": PLAIN_EDITOR}, f)

    def log_text(self):
        return program_log(self.data_dir)

    def keep_logs(self, artifacts, prefix=""):
        """Copies the program's log files into the artifact folder."""
        for name in ("PostWren.log", "postwren.log"):
            log = f"{self.data_dir}/logs/{name}"
            if os.path.exists(log):
                shutil.copy(log, f"{artifacts}/{prefix}{name}")

    def close(self):
        shutil.rmtree(self.path, True)


class Display:
    """Xvfb on the first free display number, and a session bus of its own."""

    def __init__(self, env):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1400x900x24", "-nolisten", "tcp"],
            pass_fds=[write_end], stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.env = dict(env, DISPLAY=":" + number)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, text=True, env=self.env)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.stdout.readline().strip()

    def geometry(self, window):
        """(x, y, width, height) of an X window on the screen."""
        out = self.run("xdotool", "getwindowgeometry", window).stdout
        x, y = map(int, re.search(r"Position: (-?\d+),(-?\d+)", out).groups())
        width, height = map(int, re.search(r"Geometry: (\d+)x(\d+)", out).groups())
        return x, y, width, height

    def settled(self, window, quiet=0.7, timeout=60):
        """Waits until the X window's picture has stayed the same for `quiet` seconds: its
        toolkit has drawn whatever the last input made of it."""
        last = {"picture": None, "since": time.monotonic()}

        def unchanged():
            picture = self.run("import", "-window", window, "rgb:-", text=False).stdout
            now = time.monotonic()
            if picture != last["picture"]:
                last.update(picture=picture, since=now)
                return False
            return now - last["since"] >= quiet

        eventually(unchanged, timeout=timeout, interval=0.1, what=f"window {window} to be drawn")

    def run(self, *args, timeout=60, **kwargs):
        """Runs a tool on this display; one that hangs fails the test after `timeout` s. Its
        output is text unless `text=False` asks for bytes."""
        kwargs.setdefault("text", True)
        return subprocess.run(list(args), env=self.env, capture_output=True, timeout=timeout, **kwargs)

    def close(self):
        for p in (self.bus, self.xvfb):
            p.terminate()
            p.wait(10)
        self.bus.stdout.close()


# A platform plugin on disk for the tests: the platform "testhub" that the test
# extension offers. Its icon is never loaded: the page draws its own badge.
TEST_PLUGIN_PACKAGE = {
    "name": "@test/postwren-testhub-plugin",
    "version": "1.0.0",
    "main": "dist/adapter.iife.js",
    "postwren": {"type": "platform", "id": "testhub", "name": "Test Hub",
                 "icon": "https://icons.invalid/testhub.png", "capabilities": ["article", "draft"]},
}


def png(width, height, rgb):
    """A PNG of one colour."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def write_test_plugin(folder):
    """Writes the plugin project into `folder` (made here) and gives the folder."""
    os.makedirs(f"{folder}/dist")
    with open(f"{folder}/package.json", "w") as f:
        json.dump(TEST_PLUGIN_PACKAGE, f)
    with open(f"{folder}/dist/adapter.iife.js", "w") as f:
        f.write("globalThis.adapter = {id: 'testhub'};\n")
    return folder


def start_blog(test, script, log_path, password):
    """The loopback blog (tests/peers/xmlrpc_blog.py) for the user "writer" with
    `password`, stopped when `test` ends; gives its port."""
    blog = subprocess.Popen([sys.executable, script, "--log", log_path, "--username", "writer",
                             "--password", password], stdout=subprocess.PIPE, text=True)
    test.addCleanup(blog.stdout.close)
    test.addCleanup(blog.wait, 10)
    test.addCleanup(blog.terminate)
    return int(blog.stdout.readline().split()[1])


def start_extension(test, peer, bridge_port, token, platforms):
    """The test extension paired with the bridge, offering `platforms`, stopped when
    `test` ends; gives the list that collects the lines it prints (the messages it got)."""
    extension = subprocess.Popen([peer, str(bridge_port), token, *platforms],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    test.addCleanup(extension.wait, 10)
    test.addCleanup(extension.stdin.close)
    test.assertEqual(extension.stdout.readline().strip(), "paired")
    received = []
    threading.Thread(target=lambda: received.extend(extension.stdout), daemon=True).start()
    return received


WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


class TrayHost:
    """Plays the desktop's StatusNotifier watcher and host on the session bus: takes the
    items that register, reads their menus over com.canonical.dbusmenu and clicks them."""

    def __init__(self, bus_address):
        self.items = []  # (bus name, object path)
        self.context = GLib.MainContext()
        self.loop = GLib.MainLoop(self.context)
        ready = threading.Event()
        self.thread = threading.Thread(target=self._serve, args=(bus_address, ready), daemon=True)
        self.thread.start()
        if not ready.wait(10):
            raise RuntimeError("the tray host did not start")

    def _serve(self, address, ready):
        self.context.push_thread_default()
        flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                 | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
        self.bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        self.bus.register_object("/StatusNotifierWatcher", info, self._call, self._property, None)
        self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "RequestName", GLib.Variant("(su)", ("org.kde.StatusNotifierWatcher", 4)),
                           None, Gio.DBusCallFlags.NONE, -1, None)
        ready.set()
        self.loop.run()

    def _call(self, connection, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            item = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
            self.items.append(item)
        invocation.return_value(None)

    def _property(self, connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [f"{n}{p}" for n, p in self.items])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def _get(self, name, path, interface, prop):
        reply = self.bus.call_sync(name, path, "org.freedesktop.DBus.Properties", "Get",
                                   GLib.Variant("(ss)", (interface, prop)), None,
                                   Gio.DBusCallFlags.NONE, 10000, None)
        return reply.unpack()[0]

    def item(self):
        return eventually(lambda: self.items and self.items[0], what="a tray item")

    def title(self):
        name, path = self.item()
        return self._get(name, path, "org.kde.StatusNotifierItem", "Title")

    def menu(self):
        """The menu as (id, label, children) tuples, separators left out."""
        name, path = self.item()
        menu_path = self._get(name, path, "org.kde.StatusNotifierItem", "Menu")
        reply = self.bus.call_sync(name, menu_path, "com.canonical.dbusmenu", "GetLayout",
                                   GLib.Variant("(iias)", (0, -1, [])), None,
                                   Gio.DBusCallFlags.NONE, 10000, None)

        def entries(node):
            out = []
            for child in node[2]:
                ident, props, _ = child
                if props.get("type") == "separator" or not props.get("visible", True):
                    continue
                out.append((ident, props.get("label", ""), entries(child)))
            return out

        return entries(reply.unpack()[1])

    def click(self, label):
        name, path = self.item()
        menu_path = self._get(name, path, "org.kde.StatusNotifierItem", "Menu")

        def find(entries):
            for ident, text, children in entries:
                if text == label:
                    return ident
                found = find(children)
                if found is not None:
                    return found
            return None

        ident = find(self.menu())
        if ident is None:
            raise AssertionError(f"no tray entry {label!r}")
        self.bus.call_sync(name, menu_path, "com.canonical.dbusmenu", "Event",
                           GLib.Variant("(isvu)", (ident, "clicked", GLib.Variant("i", 0), 0)), None,
                           Gio.DBusCallFlags.NONE, 10000, None)

    def close(self):
        self.loop.quit()


class WebDriver:
    """A session of WebKitWebDriver, which starts `binary` with `args` and drives the
    webview the program hands it (the main window's page)."""

    def __init__(self, env, binary, args, log_path):
        port = free_port()
        self.base = f"http://127.0.0.1:{port}"
        self.session = None
        self.log = open(log_path, "w")
        self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env,
                                       stdout=self.log, stderr=subprocess.STDOUT)
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": args}}}}
        try:
            eventually(self._up, timeout=30, what="WebKitWebDriver")
            self.started = time.monotonic()
            self.session = self._send("POST", "/session", caps)["sessionId"]
        except BaseException:
            self.close()
            raise

    def _up(self):
        try:
            return self._send("GET", "/status")["ready"]
        except (urllib.error.URLError, ConnectionError):
            return False

    def _send(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=180) as reply:
                return json.loads(reply.read())["value"]
        except urllib.error.HTTPError as e:
            raise AssertionError(f"WebDriver {method} {path}: {e.read().decode()}") from None

    def page_loaded(self):
        """Whether the driven page has loaded."""
        try:
            return self.script("return document.readyState") == "complete"
        except AssertionError:  # the page is being replaced
            return False

    def main_window(self, display):
        """The X window of the program's main window once its page has loaded; None
        before."""
        ids = display.run("xdotool", "search", "--onlyvisible", "--name", "^PostWren$").stdout.split()
        return ids[0] if ids and self.page_loaded() else None

    def navigate(self, url):
        """Loads `url` in the driven webview and waits for it."""
        return self._send("POST", f"/session/{self.session}/url", {"url": url})

    def script_timeout(self, seconds):
        """Sets how long the driver waits for a script's answer (30 s at first)."""
        self._send("POST", f"/session/{self.session}/timeouts", {"script": int(seconds * 1000)})

    def script(self, source, *args):
        return self._send("POST", f"/session/{self.session}/execute/sync", {"script": source, "args": list(args)})

    def find(self, css):
        """The first element of the current page that `css` selects."""
        found = self._send("POST", f"/session/{self.session}/element", {"using": "css selector", "value": css})
        # A web element reference: an object with one key, the element's id.
        (element,) = found.values()
        return element

    # What the driver answers while an element is on its way: replaced by its new copy
    # when a command's answer redrew a list, or moving while a busy page lays itself out
    # (a notice line shown above the page moves it down).
    PASSING_REFUSALS = ("stale element reference", "element not interactable")

    def on_element(self, css, step, timeout=60.0):
        """Takes the WebDriver `step` ("click", "clear") on the element `css` selects, found
        again until the driver takes it or `timeout` seconds have passed."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                return self._send("POST", f"/session/{self.session}/element/{self.find(css)}/{step}", {})
            except AssertionError as e:
                if not any(refusal in str(e) for refusal in self.PASSING_REFUSALS) or time.monotonic() > deadline:
                    raise
            time.sleep(0.1)

    def click(self, css):
        self.on_element(css, "click")

    def dismiss_notice(self):
        """Dismisses the notice the page shows, if any, by its × as a writer who has read it
        does: one shown after this says something new (a save's confirmation stays up for
        seconds, and may go by itself meanwhile)."""
        def hidden():
            return self.script("return document.getElementById('notice').hidden")

        def closed():
            if hidden():
                return True
            try:
                self.on_element("#notice-close", "click", timeout=0)
            except AssertionError:  # the notice went by itself meanwhile, or is on its way
                pass
            return hidden()

        eventually(closed, what="the notice dismissed")

    def send_keys(self, css, text, element=None):
        """Types `text` at the end of the element's value."""
        element = element or self.find(css)
        self._send("POST", f"/session/{self.session}/element/{element}/value", {"text": text})

    def invoke(self, command, args=None, pad=0):
        """Calls a command through the page's IPC channel: ("ok", result) or ("err", error).
        With `pad`, the arguments get a member "pad" of that many bytes, made in the page."""
        return tuple(self._send("POST", f"/session/{self.session}/execute/async", {
            "script": "const done = arguments[arguments.length - 1];"
                      "const args = arguments[1];"
                      "if (arguments[2]) args.pad = 'x'.repeat(arguments[2]);"
                      "window.__POSTWREN_IPC__.invoke(arguments[0], args)"
                      ".then(r => done(['ok', r]), e => done(['err', e]));",
            "args": [command, args if args is not None else {}, pad]}))

    def hang(self):
        """Makes the page's script loop forever, and waits until the page no longer answers
        a call: from then on it answers nothing. The loop starts a moment after the call
        that sets it up, whose answer the driver sends only once later tasks have run."""
        self.script("setTimeout(() => { for (;;); }, 200); return true;")
        eventually(lambda: not self.answers(within=0.5), what="the page to stop answering")

    def answers(self, within):
        """Whether the page answers a call within `within` seconds. A call left without an
        answer stays with the driver until the page ends."""
        answered = threading.Event()

        def call():
            try:
                self.script("return true")
                answered.set()
            except AssertionError:
                pass  # the page ended before it answered

        threading.Thread(target=call, daemon=True).start()
        return answered.wait(within)

    def painted(self):
        """Waits until the page has drawn a frame after what was asked of it before."""
        self._send("POST", f"/session/{self.session}/execute/async",
                   {"script": "const done = arguments[arguments.length - 1];"
                              "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));", "args": []})

    def close(self):
        if self.session:
            try:
                self._send("DELETE", f"/session/{self.session}")
            except (AssertionError, urllib.error.URLError, ConnectionError):
                pass
        self.driver.terminate()
        self.driver.wait(10)
        self.log.close()


class Page(WebDriver):
    """The WebDriver session with the element steps a user takes."""

    def type(self, css, text):
        self.on_element(css, "clear")
        if text:  # the driver refuses to send no keys
            self.send_keys(css, text)

    def paste(self, css, text):
        """Puts text in place of a field's text as a paste would (keys cannot carry every
        character): into the article's body as its editor takes a paste from the clipboard."""
        if css == BODY:
            self.body("view.focus(); view.dispatch({ selection: { anchor: 0, head: view.state.doc.length } });"
                      "const data = new DataTransfer(); data.setData('text/plain', args[0]);"
                      "view.contentDOM.dispatchEvent(new ClipboardEvent('paste',"
                      " { clipboardData: data, bubbles: true, cancelable: true }));", text)
            return
        self.script("const e = document.querySelector(arguments[0]); e.focus(); e.select();"
                    "document.execCommand('insertText', false, arguments[1]);", css, text)

    def body(self, source, *args):
        """Runs `source` (the body of an async function of `view`, the article body's
        editor view, and `args`) in the page and gives what it returns."""
        outcome = self._send("POST", f"/session/{self.session}/execute/async", {
            "script": "const done = arguments[arguments.length - 1];"
                      "const args = [...arguments].slice(0, -1);"
                      "import('@codemirror/view').then(async ({ EditorView }) => {"
                      "  const view = EditorView.findFromDOM(document.getElementById('article-body'));"
                      f"  {source}\n"
                      "}).then(value => done(['ok', value ?? null]), error => done(['err', String(error)]));",
            "args": list(args)})
        if outcome[0] != "ok":
            raise AssertionError(f"the body's editor: {outcome[1]}")
        return outcome[1]

    def choose(self, css, value):
        """Picks an option of a select, as the user's choice (a change event)."""
        self.script("const s = document.querySelector(arguments[0]); s.value = arguments[1];"
                    "s.dispatchEvent(new Event('change'));", css, value)

    def text(self, css):
        return self.script("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", css)

    def value(self, css):
        return self.script("return document.querySelector(arguments[0]).value", css)

    def screenshot(self):
        return base64.b64decode(self._send("GET", f"/session/{self.session}/screenshot"))

    def shown(self, css):
        return self.script("const e = document.querySelector(arguments[0]);"
                           "return Boolean(e && e.offsetParent !== null);", css)


def editor_text(page):
    """The text of the editor's body as the page holds it. Every test reads the body
    through this one function."""
    return page.body("return view.state.doc.toString();")


def close_like_a_window_manager(display, window):
    """Sends `window` the WM_DELETE_WINDOW client message a window manager sends when
    the user closes a window (Alt+F4, its close button)."""
    from Xlib import X, display as xdisplay, protocol

    connection = xdisplay.Display(display)
    try:
        target = connection.create_resource_object("window", int(window))
        message = protocol.event.ClientMessage(
            window=target, client_type=connection.intern_atom("WM_PROTOCOLS"),
            data=(32, [connection.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        target.send_event(message, event_mask=X.NoEventMask)
        # A round trip, not a flush: closing the connection right after a flush was seen
        # to lose the message on a loaded machine.
        connection.sync()
    finally:
        connection.close()


def make_certificates(folder):
    """A test certificate authority and a certificate for 127.0.0.1 signed by it."""
    key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    with open(f"{folder}/server.ext", "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    for step in (
            ["openssl", "req", "-x509", *key, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
             "-subj", "/CN=PostWren Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign"],
            ["openssl", "req", *key, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"],
            ["openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
             "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"]):
        subprocess.run(step, cwd=folder, check=True, capture_output=True)


class GithubPeer:
    """The loopback fake of GitHub's git data interface (tests/peers/github_peer.py) over
    TLS, taking the access token `token`."""

    def __init__(self, script, folder, token):
        make_certificates(folder)
        self.ca = f"{folder}/ca.pem"
        self.process = subprocess.Popen(
            ["/usr/bin/python3", script, "--log", f"{folder}/github.jsonl", "--token", token,
             "--cert", f"{folder}/server.pem", "--key", f"{folder}/server.key"], stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline().split()[1])
        self.api_base = f"https://127.0.0.1:{self.port}"

    def commit(self, branch, files):
        """Commits `files` (path: text) to `branch`, as someone else's push would."""
        import ssl
        context = ssl.create_default_context(cafile=self.ca)
        body = json.dumps({"branch": branch, "message": "from elsewhere",
                           "files": {p: base64.b64encode(t.encode()).decode() for p, t in files.items()}}).encode()
        request = urllib.request.Request(f"{self.api_base}/_fake/commit", data=body, method="POST",
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, context=context, timeout=30) as reply:
            return json.loads(reply.read())

    def close(self):
        self.process.terminate()
        self.process.wait(10)
        self.process.stdout.close()


class OtherProgramWindow:
    """A plain window of another program on the display: focusing it takes the focus
    from the program's window, as switching to another program does."""

    def __init__(self, display_name):
        from Xlib import X, display as xdisplay

        self.connection = xdisplay.Display(display_name)
        screen = self.connection.screen()
        self.window = screen.root.create_window(0, 0, 200, 100, 0, screen.root_depth, X.InputOutput,
                                                X.CopyFromParent, background_pixel=screen.white_pixel)
        self.window.set_wm_name("Another program")
        self.window.map()
        self.connection.sync()
        self.id = str(self.window.id)

    def close(self):
        self.window.destroy()
        self.connection.close()
