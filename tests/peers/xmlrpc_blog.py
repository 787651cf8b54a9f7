#!/usr/bin/env python3
"""A self-hosted blog for the tests: metaWeblog.newPost over XML-RPC at /xmlrpc.php.

Accepts posts for one user name and password and answers each with a new post id, as
a string or, with --int-ids, as an integer; a wrong login is the fault 403. Every
request is appended to the log file as one JSON line: the path, the headers, the raw
body (as Latin-1 text) and the call as decoded (method and parameters). Serves plain
HTTP, or HTTPS with --cert and --key. Once listening on 127.0.0.1 it prints "PORT <n>".
It ends with the process that started it.

Two blogs that misbehave: with --drip-ms N every reply sends its head at once and then
its body one byte every N milliseconds; with --echo-status S every request is answered
with status S and the request's own body, labelled with --echo-content-type (text/xml
unless given). Requests are served one at a time, so a
dripping reply holds up the next request.
"""

import argparse
import json
import ssl
import sys
import time
import xmlrpc.client
from xmlrpc.server import SimpleXMLRPCRequestHandler, SimpleXMLRPCServer

from loopback import end_with_parent


def make_handler(log_path, drip_ms, echo_status, echo_content_type):
    class Handler(SimpleXMLRPCRequestHandler):
        rpc_paths = ("/xmlrpc.php",)

        def log_message(self, *args):
            pass

        def do_POST(self):
            if drip_ms is None and echo_status is None:
                return super().do_POST()
            length = int(self.headers.get("Content-Length") or 0)
            data = self.decode_request_content(self.rfile.read(length))
            content_type = "text/xml"
            if echo_status is not None:
                status, body, content_type = echo_status, data, echo_content_type
            else:
                status, body = 200, self.server._marshaled_dispatch(data)
            head = b"HTTP/1.0 %d %s\r\nContent-Type: %s\r\nContent-Length: %d\r\n\r\n" % (
                status, self.responses.get(status, ("Status",))[0].encode(), content_type.encode(), len(body))
            try:
                self.wfile.write(head)
                if drip_ms is None:
                    self.wfile.write(body)
                    return
                for i in range(len(body)):
                    self.wfile.write(body[i:i + 1])
                    self.wfile.flush()
                    time.sleep(drip_ms / 1000)
            except (BrokenPipeError, ConnectionResetError):
                pass  # the client gave up

        def decode_request_content(self, data):
            data = super().decode_request_content(data)
            entry = {"path": self.path,
                     "headers": [[k, v] for k, v in self.headers.items()],
                     "body": data.decode("latin-1") if data else ""}
            try:
                params, method = xmlrpc.client.loads(data)
                entry["method"] = method
                entry["params"] = list(params)
            except Exception as e:  # the body itself is what the test looks at
                entry["error"] = str(e)
            with open(log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps(entry) + "\n")
            return data

    return Handler


def main():
    end_with_parent()
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--username", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--int-ids", action="store_true")
    parser.add_argument("--drip-ms", type=int)
    parser.add_argument("--echo-status", type=int)
    parser.add_argument("--echo-content-type", default="text/xml")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()

    handler = make_handler(args.log, args.drip_ms, args.echo_status, args.echo_content_type)
    server = SimpleXMLRPCServer(("127.0.0.1", 0), requestHandler=handler, logRequests=False, allow_none=True)
    posts = []

    def new_post(blog_id, username, password, content, publish):
        if username != args.username or password != args.password:
            raise xmlrpc.client.Fault(403, "Incorrect username or password.")
        posts.append(content)
        post_id = 100 + len(posts)
        return post_id if args.int_ids else str(post_id)

    server.register_function(new_post, "metaWeblog.newPost")
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
