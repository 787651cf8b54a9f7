#!/usr/bin/env python3
"""A loopback HTTPS analytics service for the tests.

Every request is recorded as one JSON line in the log file, before it is answered:
method, path, headers, the body in Base64, and for a JSON body its parsed value
("json"), for a multipart/form-data body its parts ("form": name, file name,
content type, header lines and the data in Base64), parsed here independently of the
program's writer.

Answers are scripted per path on standard input, one JSON line per command:

  {"path": "/api/v0/events", "answers": [{"status": 503}, {"hang": true}],
   "then": {"status": 200, "body": "..."}}

The answers are used in turn by the next requests to that path, then "then" for every
later one (a path never scripted answers 200 with an empty body). An answer may give
"status", "body" (in Base64), "headers" ([[name, value]]), "hang" (never answer) or
"redirect" (answer 307 with that Location). Each command is acknowledged with the line "OK".
Once listening on 127.0.0.1 (over TLS when given a certificate) the service prints
"PORT <n>". It ends with the process that started it.
"""

import argparse
import base64
import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler

from loopback import end_with_parent, listen

HANG_SECONDS = 3600


class Script:
    def __init__(self):
        self.lock = threading.Lock()
        self.paths = {}

    def set(self, path, answers, then):
        with self.lock:
            self.paths[path] = (list(answers), then)

    def next(self, path):
        with self.lock:
            answers, then = self.paths.get(path, ([], {}))
            return answers.pop(0) if answers else then


def header_params(value):
    """The parameters of a header value such as form-data; name="a"; filename="b\\"c"."""
    params = {}
    semicolon = value.find(";")
    rest = value[semicolon + 1:] if semicolon >= 0 else ""
    pos = 0
    while pos < len(rest):
        while pos < len(rest) and rest[pos] in " ;":
            pos += 1
        eq = rest.find("=", pos)
        if eq < 0:
            break
        key = rest[pos:eq].strip().lower()
        pos = eq + 1
        if pos < len(rest) and rest[pos] == '"':
            pos += 1
            text = ""
            while pos < len(rest) and rest[pos] != '"':
                if rest[pos] == "\\" and pos + 1 < len(rest):
                    pos += 1
                text += rest[pos]
                pos += 1
            pos += 1
        else:
            end = rest.find(";", pos)
            end = len(rest) if end < 0 else end
            text = rest[pos:end].strip()
            pos = end
        params[key] = text
    return params


def parse_form(content_type, body):
    boundary = header_params(content_type).get("boundary", "")
    parts = []
    for chunk in body.split(b"--" + boundary.encode())[1:]:
        if chunk.startswith(b"--"):
            break
        chunk = chunk[2:] if chunk.startswith(b"\r\n") else chunk
        head, _, data = chunk.partition(b"\r\n\r\n")
        data = data[:-2] if data.endswith(b"\r\n") else data
        lines = head.decode("utf-8", "replace").split("\r\n")
        headers = {}
        for line in lines:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        params = header_params(headers.get("content-disposition", ""))
        parts.append({"name": params.get("name"), "filename": params.get("filename"),
                      "content_type": headers.get("content-type"), "header_lines": lines,
                      "data": base64.b64encode(data).decode()})
    return parts


def make_handler(script, log_path, log_lock):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def _record(self, body):
            entry = {"method": self.command, "path": self.path,
                     "headers": [[k, v] for k, v in self.headers.items()],
                     "body": base64.b64encode(body).decode()}
            content_type = self.headers.get("Content-Type", "")
            if content_type.startswith("application/json"):
                try:
                    entry["json"] = json.loads(body)
                except ValueError:
                    pass
            if content_type.startswith("multipart/form-data"):
                entry["form"] = parse_form(content_type, body)
            with log_lock, open(log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps(entry) + "\n")

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            self._record(self.rfile.read(length) if length else b"")
            answer = script.next(self.path)
            if answer.get("hang"):
                time.sleep(HANG_SECONDS)
                return
            status = answer.get("status", 307 if "redirect" in answer else 200)
            body = base64.b64decode(answer.get("body", ""))
            self.send_response(status)
            if "redirect" in answer:
                self.send_header("Location", answer["redirect"])
            for name, value in answer.get("headers", []):
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    return Handler


def main():
    end_with_parent()
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    # Without a certificate the service speaks plain HTTP (the program allows that on
    # loopback only).
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()

    script = Script()
    server = listen(make_handler(script, args.log, threading.Lock()), args.cert, args.key)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    for line in sys.stdin:
        if not line.strip():
            continue
        command = json.loads(line)
        script.set(command["path"], command.get("answers", []), command.get("then", {}))
        print("OK", flush=True)


if __name__ == "__main__":
    sys.exit(main())
