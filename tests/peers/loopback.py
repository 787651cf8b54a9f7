"""What the loopback peer scripts share: their lifetime, the request log and the
server's start."""

import json
import os
import ssl
import threading
import time
from http.server import ThreadingHTTPServer


def end_with_parent():
    """Ends this process, requests it stalls included, once the process that started it
    is gone: a test process that aborts or is killed leaves no peer behind."""
    parent = os.getppid()

    def watch():
        while os.getppid() == parent:
            time.sleep(0.2)
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()


def log_request(log_path, handler, body):
    """Appends one request to the log as a JSON line: method, raw path, headers and
    the body as Latin-1 text (one code point per byte)."""
    entry = {"method": handler.command, "path": handler.path,
             "headers": [[k, v] for k, v in handler.headers.items()],
             "body": body.decode("latin-1")}
    with open(log_path, "a", encoding="utf-8") as log:
        log.write(json.dumps(entry) + "\n")


def listen(handler_class, cert=None, key=None):
    """Listens on 127.0.0.1 (over TLS with a certificate) and prints "PORT <n>"; the
    caller serves."""
    server = ThreadingHTTPServer(("127.0.0.1", 0), handler_class)
    server.daemon_threads = True
    if cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    return server


def serve(handler_class, cert=None, key=None):
    """Serves on 127.0.0.1 (over TLS with a certificate), printing "PORT <n>" once
    listening."""
    listen(handler_class, cert, key).serve_forever()
