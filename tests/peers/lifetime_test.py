#!/usr/bin/env python3
"""Each loopback peer ends with the process that started it, with a request stalled
inside it: a test process that aborts, or that CTest kills at its time limit, leaves no
server behind.

usage: lifetime_test.py
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

PEERS = os.path.dirname(os.path.abspath(__file__))

# Starts the peer given on its command line, prints its port and process id once the
# peer listens, and ends without stopping it, as a test process that dies would. The
# peer's standard input stays open until then.
LAUNCHER = """
import subprocess, sys
peer = subprocess.Popen([sys.executable, "-B"] + sys.argv[1:], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                        stderr=subprocess.DEVNULL)
print(peer.stdout.readline().decode().split()[1], peer.pid, flush=True)
"""


def state_of(pid):
    """The process's state letter, or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except FileNotFoundError:
        return None


class PeerLifetime(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="peer-lifetime-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                        "-days", "1", "-keyout", f"{self.dir}/key.pem", "-out", f"{self.dir}/cert.pem"],
                       check=True, capture_output=True)
        with open(f"{self.dir}/routes.json", "w") as f:
            json.dump({"/stall": {"stall": "before_head"}}, f)

    def test_every_peer_ends_with_its_parent(self):
        log = f"{self.dir}/log.jsonl"
        tls = ["--cert", f"{self.dir}/cert.pem", "--key", f"{self.dir}/key.pem"]
        # Each peer with a request stalled inside it where it can stall one by itself
        # (the blog drips its answer a byte a minute).
        cases = [
            ("http_peer.py", ["--routes", f"{self.dir}/routes.json", "--log", log], "/stall"),
            ("xmlrpc_blog.py", ["--log", log, "--username", "u", "--password", "p", "--drip-ms", "60000"],
             "/xmlrpc.php"),
            ("analytics_peer.py", ["--log", log], None),
            ("github_peer.py", ["--log", log, "--token", "t"] + tls, None),
        ]
        for script, args, stalled_path in cases:
            with self.subTest(script):
                launched = subprocess.run([sys.executable, "-c", LAUNCHER, f"{PEERS}/{script}"] + args,
                                          check=True, capture_output=True, text=True, timeout=30)
                port, pid = launched.stdout.split()
                self.addCleanup(end, int(pid))
                if stalled_path:
                    stall_a_request(f"http://127.0.0.1:{port}{stalled_path}")
                deadline = time.monotonic() + 10
                while state_of(pid) not in (None, "Z") and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertIn(state_of(pid), (None, "Z"), f"{script} outlived the process that started it")


def end(pid):
    """Kills a peer that is still there."""
    if state_of(pid) not in (None, "Z"):
        os.kill(pid, signal.SIGKILL)


def stall_a_request(url):
    """Sends a request that the peer does not answer in time, and leaves it there."""
    body = b"<?xml version='1.0'?><methodCall><methodName>x</methodName></methodCall>"
    try:
        urllib.request.urlopen(urllib.request.Request(url, data=body), timeout=0.5)
    except OSError:
        pass


if __name__ == "__main__":
    unittest.main()
