#!/usr/bin/env python3
"""A loopback HTTP or HTTPS server for the tests.

Answers each request path as the routes file (JSON) says:

  {"/doc.json": {"status": 200,
                 "headers": [["Content-Type", "application/json"]],
                 "body_file": "/tmp/.../doc.json",
                 "stall": "none" | "before_head" | "in_body" | "after_body",
                 "early_hints": false,
                 "omit_length": false,
                 "keep_alive": false}}

"before_head" accepts the request and never answers; "in_body" sends the head (with the
full Content-Length) and half of the body, then stalls; "after_body" sends the whole
response and then holds the connection open; "early_hints" sends an interim
103 head first; "omit_length" leaves out the Content-Length of the body, which then
ends with the connection; "keep_alive" answers as HTTP/1.1 and keeps the connection
open for the client's next request (the server answers as HTTP/1.0, and closes,
otherwise). A path without a route is 404.
Every request is appended to the log file as one JSON line (method, path, headers and
the body as Latin-1 text). Once listening on 127.0.0.1 it prints "PORT <n>". It ends
with the process that started it.
"""

import argparse
import json
import sys
import time
from http.server import BaseHTTPRequestHandler

from loopback import end_with_parent, log_request, serve

STALL_SECONDS = 3600


def make_handler(routes, log_path):
    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def _answer(self):
            length = int(self.headers.get("Content-Length") or 0)
            log_request(log_path, self, self.rfile.read(length) if length else b"")
            route = routes.get(self.path.split("?")[0])
            if route is None:
                self.send_error(404)
                return
            stall = route.get("stall", "none")
            if stall == "before_head":
                time.sleep(STALL_SECONDS)
                return
            if route.get("keep_alive"):
                self.protocol_version = "HTTP/1.1"
                self.close_connection = False
            if route.get("early_hints"):
                self.wfile.write(b"HTTP/1.1 103 Early Hints\r\nLink: </style.css>\r\n\r\n")
            body = b""
            if "body_file" in route:
                with open(route["body_file"], "rb") as f:
                    body = f.read()
            self.send_response(route.get("status", 200))
            for name, value in route.get("headers", []):
                self.send_header(name, value)
            if route.get("status", 200) not in (204, 304) and not route.get("omit_length"):
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if stall == "in_body":
                self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                time.sleep(STALL_SECONDS)
                return
            self.wfile.write(body)
            if stall == "after_body":
                self.wfile.flush()
                time.sleep(STALL_SECONDS)

        do_GET = _answer
        do_POST = _answer
        do_PUT = _answer
        do_DELETE = _answer
        do_PATCH = _answer

    return Handler


def main():
    end_with_parent()
    parser = argparse.ArgumentParser()
    parser.add_argument("--routes", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    with open(args.routes, encoding="utf-8") as f:
        routes = json.load(f)

    serve(make_handler(routes, args.log), args.cert, args.key)


if __name__ == "__main__":
    sys.exit(main())
