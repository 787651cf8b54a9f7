#!/usr/bin/env python3
"""A loopback fake of GitHub's git data REST interface for one repository.

Objects carry real git ids (SHA-1 of "<type> <size>\\0<payload>"), so a client can
compare a tree entry's id with the id of local bytes. What it serves, under
/repos/<owner>/<repo>/git/ (path segments percent-decoded):

  GET   ref/heads/<branch>      the branch head        404 when there is none
  GET   commits/<sha>           a commit               404 when unknown
  GET   trees/<sha>[?recursive=1]  a tree, flattened when recursive
  GET   blobs/<sha>             the raw bytes (Accept: application/vnd.github.raw+json),
                                else JSON with base64 content
  POST  blobs                   {content, encoding: "base64" | "utf-8"}
  POST  trees                   {base_tree, tree: [{path, mode, type, content | sha}]};
                                "sha": null deletes a path (422 when it is not there)
  POST  commits                 {message, tree, parents}
  PATCH refs/heads/<branch>     {sha, force}: 422 "Update is not a fast forward" unless
                                the head is an ancestor of the new commit or force is set

Every API request needs "Authorization: token <token>" (401 otherwise) and is logged
as one JSON line (method, raw path, headers, body as Latin-1 text).

Control requests under /_fake/ (no token, not logged) let a test set the scene:

  POST /_fake/commit   {branch, files: {path: base64}, links: {path: target},
                        modes: {path: mode}, message}: a commit holding exactly these
                        files on top of the branch head (the branch is created when
                        missing); answers {commit, tree}
  POST /_fake/hostile  {branch, entries: [{path, mode, type, base64?}], truncated}:
                        a commit whose tree lists these entries verbatim
  GET  /_fake/state?branch=b  {head, parents, message, files: {path: {mode, base64}}}
  POST /_fake/race     {branch}: before the next API commit is made, another writer
                        moves the branch
  POST /_fake/respond  {method, contains, status, body, stall}: the next API request
                        with this method whose path holds `contains` gets this answer
                        (or, with stall, no answer at all)

Once listening on 127.0.0.1 it prints "PORT <n>". It ends with the process that started it.
"""

import argparse
import base64
import hashlib
import json
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler

from loopback import end_with_parent, log_request, serve

STALL_SECONDS = 3600
BLOB_MODES = ("100644", "100755", "120000")


class Repository:
    def __init__(self):
        self.lock = threading.Lock()
        self.objects = {}  # sha -> (kind, payload); trees as [(mode, name, sha)]
        self.listings = {}  # tree sha -> (entries, truncated) for hostile trees
        self.refs = {}  # branch -> commit sha
        self.race = set()  # branches another writer moves before the next commit
        self.answers = []  # armed answers for the next matching request
        self.clock = 1700000000

    # Objects with real git ids.
    def _store(self, kind, raw, payload):
        sha = hashlib.sha1(b"%s %d\0" % (kind.encode(), len(raw)) + raw).hexdigest()
        self.objects[sha] = (kind, payload)
        return sha

    def blob(self, data):
        return self._store("blob", data, data)

    def tree(self, entries):
        def sort_key(e):
            mode, name, _ = e
            return name.encode() + (b"/" if mode == "40000" else b"")

        entries = sorted(entries, key=sort_key)
        raw = b"".join(b"%s %s\0" % (m.encode(), n.encode()) + bytes.fromhex(s) for m, n, s in entries)
        return self._store("tree", raw, entries)

    def commit(self, tree, parents, message):
        self.clock += 1
        who = "Fake <fake@example.invalid> %d +0000" % self.clock
        text = "tree %s\n" % tree
        text += "".join("parent %s\n" % p for p in parents)
        text += "author %s\ncommitter %s\n\n%s" % (who, who, message)
        return self._store("commit", text.encode(), {"tree": tree, "parents": parents, "message": message})

    def kind(self, sha):
        return self.objects.get(sha, (None, None))[0]

    # Flat views of a tree: path -> (mode, sha) of every blob, and every entry.
    def flatten(self, tree_sha, prefix="", with_trees=False):
        out = {}
        for mode, name, sha in self.objects[tree_sha][1]:
            path = prefix + name
            if mode == "40000":
                if with_trees:
                    out[path] = ("040000", sha)
                out.update(self.flatten(sha, path + "/", with_trees))
            else:
                out[path] = (mode, sha)
        return out

    def build(self, files):
        """A tree from path -> (mode, blob sha)."""
        root = {}
        for path, (mode, sha) in files.items():
            node = root
            parts = path.split("/")
            for part in parts[:-1]:
                node = node.setdefault(part, {})
                if not isinstance(node, dict):
                    raise ValueError("a file and a folder at %s" % path)
            if isinstance(node.get(parts[-1]), dict):
                raise ValueError("a file and a folder at %s" % path)
            node[parts[-1]] = (mode, sha)

        def make(node):
            entries = []
            for name, value in node.items():
                if isinstance(value, dict):
                    entries.append(("40000", name, make(value)))
                else:
                    entries.append((value[0], name, value[1]))
            return self.tree(entries)

        return make(root)

    def is_ancestor(self, older, newer):
        seen, todo = set(), [newer]
        while todo:
            sha = todo.pop()
            if sha == older:
                return True
            if sha in seen or self.kind(sha) != "commit":
                continue
            seen.add(sha)
            todo.extend(self.objects[sha][1]["parents"])
        return False

    def advance(self, branch, files, message):
        head = self.refs.get(branch)
        sha = self.commit(self.build(files), [head] if head else [], message)
        self.refs[branch] = sha
        return sha


def valid_path(path):
    parts = path.split("/")
    return path and not path.startswith("/") and all(p not in ("", ".", "..") for p in parts)


def make_handler(repo, owner, name, token, log_path):
    prefix = "/repos/%s/%s/git/" % (owner, name)

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def _send(self, status, body, content_type="application/json; charset=utf-8"):
            if not isinstance(body, bytes):
                body = json.dumps(body).encode()
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def _error(self, status, message):
            self._send(status, {"message": message, "documentation_url": "https://docs.example.invalid"})

        def _answer(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            raw_path, _, query = self.path.partition("?")
            if raw_path.startswith("/_fake/"):
                return self._control(raw_path[len("/_fake/"):], query, body)
            log_request(log_path, self, body)
            with repo.lock:
                armed = next((a for a in repo.answers if a["method"] == self.command and a["contains"] in self.path),
                             None)
                if armed:
                    repo.answers.remove(armed)
            if armed and armed.get("stall"):
                time.sleep(STALL_SECONDS)
                return
            if armed:
                return self._send(armed.get("status", 200), armed.get("body", "").encode())
            if self.headers.get("Authorization") != "token " + token:
                return self._error(401, "Bad credentials")
            if not raw_path.startswith(prefix):
                return self._error(404, "Not Found")
            route = [urllib.parse.unquote(p) for p in raw_path[len(prefix):].split("/")]
            try:
                payload = json.loads(body) if body else None
            except ValueError:
                return self._error(400, "Problems parsing JSON")
            with repo.lock:
                return self._route(route, query, payload)

        def _route(self, route, query, payload):
            method, kind, rest = self.command, route[0], route[1:]
            if method == "GET" and kind == "ref" and rest[:1] == ["heads"]:
                return self._get_ref("/".join(rest[1:]))
            if method == "GET" and kind == "commits" and len(rest) == 1:
                return self._get_commit(rest[0])
            if method == "GET" and kind == "trees" and len(rest) == 1:
                return self._get_tree(rest[0], "recursive=1" in query.split("&"))
            if method == "GET" and kind == "blobs" and len(rest) == 1:
                return self._get_blob(rest[0])
            if method == "POST" and kind == "blobs" and not rest:
                return self._create_blob(payload)
            if method == "POST" and kind == "trees" and not rest:
                return self._create_tree(payload)
            if method == "POST" and kind == "commits" and not rest:
                return self._create_commit(payload)
            if method == "PATCH" and kind == "refs" and rest[:1] == ["heads"]:
                return self._update_ref("/".join(rest[1:]), payload)
            return self._error(404, "Not Found")

        def _get_ref(self, branch):
            sha = repo.refs.get(branch)
            if not sha:
                return self._error(404, "Not Found")
            return self._send(200, {"ref": "refs/heads/" + branch, "object": {"sha": sha, "type": "commit"}})

        def _get_commit(self, sha):
            if repo.kind(sha) != "commit":
                return self._error(404, "Not Found")
            c = repo.objects[sha][1]
            return self._send(200, {"sha": sha, "tree": {"sha": c["tree"]}, "message": c["message"],
                                    "parents": [{"sha": p} for p in c["parents"]]})

        def _get_tree(self, sha, recursive):
            if sha in repo.listings:
                entries, truncated = repo.listings[sha]
                return self._send(200, {"sha": sha, "tree": entries, "truncated": truncated})
            if repo.kind(sha) != "tree":
                return self._error(404, "Not Found")
            if recursive:
                flat = repo.flatten(sha, with_trees=True)
            else:
                flat = {n: (m if m != "40000" else "040000", s) for m, n, s in repo.objects[sha][1]}
            entries = [{"path": p, "mode": m, "type": "tree" if m == "040000" else "blob", "sha": s}
                       for p, (m, s) in sorted(flat.items())]
            return self._send(200, {"sha": sha, "tree": entries, "truncated": False})

        def _get_blob(self, sha):
            if repo.kind(sha) != "blob":
                return self._error(404, "Not Found")
            data = repo.objects[sha][1]
            if self.headers.get("Accept") == "application/vnd.github.raw+json":
                return self._send(200, data, "application/vnd.github.raw")
            return self._send(200, {"sha": sha, "size": len(data), "encoding": "base64",
                                    "content": base64.b64encode(data).decode()})

        def _create_blob(self, payload):
            content = payload.get("content") if isinstance(payload, dict) else None
            encoding = payload.get("encoding", "utf-8") if isinstance(payload, dict) else None
            if not isinstance(content, str) or encoding not in ("base64", "utf-8"):
                return self._error(422, "Invalid request: content is required")
            try:
                data = base64.b64decode(content, validate=True) if encoding == "base64" else content.encode()
            except ValueError:
                return self._error(422, "Invalid request: content is not Base64")
            return self._send(201, {"sha": repo.blob(data), "url": "https://api.example.invalid/blob"})

        def _create_tree(self, payload):
            if not isinstance(payload, dict) or not isinstance(payload.get("tree"), list):
                return self._error(422, "Invalid request: tree is required")
            base = payload.get("base_tree")
            files = {}
            if base is not None:
                if repo.kind(base) != "tree":
                    return self._error(422, "Invalid request: base_tree not found")
                files = repo.flatten(base)
            for entry in payload["tree"]:
                path, mode = entry.get("path"), entry.get("mode")
                if not isinstance(path, str) or not valid_path(path) or mode not in BLOB_MODES:
                    return self._error(422, "Invalid tree entry")
                if "content" in entry:
                    if not isinstance(entry["content"], str):
                        return self._error(422, "Invalid tree entry")
                    files[path] = (mode, repo.blob(entry["content"].encode()))
                elif entry.get("sha") is None:
                    if path not in files:
                        return self._error(422, "GitHub cannot delete %s: not in the base tree" % path)
                    del files[path]
                elif repo.kind(entry["sha"]) == "blob":
                    files[path] = (mode, entry["sha"])
                else:
                    return self._error(422, "Invalid tree entry")
            try:
                sha = repo.build(files)
            except ValueError as conflict:
                return self._error(422, str(conflict))
            return self._send(201, {"sha": sha, "truncated": False})

        def _create_commit(self, payload):
            if not isinstance(payload, dict) or repo.kind(payload.get("tree")) != "tree":
                return self._error(422, "Invalid request: tree not found")
            parents = payload.get("parents") or []
            if not isinstance(parents, list) or any(repo.kind(p) != "commit" for p in parents):
                return self._error(422, "Invalid request: parent not found")
            for branch in list(repo.race):
                repo.race.discard(branch)
                files = repo.flatten(repo.objects[repo.refs[branch]][1]["tree"])
                files["from-another-writer.md"] = ("100644", repo.blob(b"another writer\n"))
                repo.advance(branch, files, "Another writer")
            sha = repo.commit(payload["tree"], parents, str(payload.get("message", "")))
            return self._send(201, {"sha": sha, "tree": {"sha": payload["tree"]}})

        def _update_ref(self, branch, payload):
            if branch not in repo.refs:
                return self._error(422, "Reference does not exist")
            sha = payload.get("sha") if isinstance(payload, dict) else None
            if repo.kind(sha) != "commit":
                return self._error(422, "Object does not exist")
            if payload.get("force") is not True and not repo.is_ancestor(repo.refs[branch], sha):
                return self._error(422, "Update is not a fast forward")
            repo.refs[branch] = sha
            return self._send(200, {"ref": "refs/heads/" + branch, "object": {"sha": sha, "type": "commit"}})

        def _control(self, action, query, body):
            request = json.loads(body) if body else {}
            with repo.lock:
                if action == "commit":
                    files = {p: ("100644", repo.blob(base64.b64decode(b))) for p, b in request.get("files", {}).items()}
                    for path, target in request.get("links", {}).items():
                        files[path] = ("120000", repo.blob(target.encode()))
                    for path, mode in request.get("modes", {}).items():
                        files[path] = (mode, files[path][1])
                    sha = repo.advance(request["branch"], files, request.get("message", "Seed"))
                    return self._send(200, {"commit": sha, "tree": repo.objects[sha][1]["tree"]})
                if action == "hostile":
                    entries = []
                    for e in request["entries"]:
                        sha = repo.blob(base64.b64decode(e.get("base64", "")))
                        entries.append({"path": e["path"], "mode": e["mode"], "type": e["type"], "sha": sha})
                    tree = hashlib.sha1(json.dumps(entries).encode()).hexdigest()
                    repo.listings[tree] = (entries, bool(request.get("truncated")))
                    repo.objects[tree] = ("tree", [])
                    head = repo.refs.get(request["branch"])
                    sha = repo.commit(tree, [head] if head else [], "Hostile")
                    repo.refs[request["branch"]] = sha
                    return self._send(200, {"commit": sha, "tree": tree})
                if action == "state":
                    branch = urllib.parse.parse_qs(query).get("branch", ["master"])[0]
                    head = repo.refs.get(branch)
                    if not head:
                        return self._send(200, {"head": None})
                    c = repo.objects[head][1]
                    files = {p: {"mode": m, "base64": base64.b64encode(repo.objects[s][1]).decode()}
                             for p, (m, s) in repo.flatten(c["tree"]).items()}
                    return self._send(200, {"head": head, "parents": c["parents"], "message": c["message"],
                                            "files": files})
                if action == "race":
                    repo.race.add(request["branch"])
                    return self._send(200, {})
                if action == "respond":
                    repo.answers.append(request)
                    return self._send(200, {})
            return self._error(404, "Not Found")

        do_GET = _answer
        do_POST = _answer
        do_PATCH = _answer

    return Handler


def main():
    end_with_parent()
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--token", required=True)
    parser.add_argument("--owner", default="acc")
    parser.add_argument("--repo", default="notes")
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    args = parser.parse_args()

    serve(make_handler(Repository(), args.owner, args.repo, args.token, args.log), args.cert, args.key)


if __name__ == "__main__":
    sys.exit(main())
