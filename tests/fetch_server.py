#!/usr/bin/env python3
"""A loopback HTTP(S) server for the quarnel-fetch tests.

Serves the files of a directory, each with an ETag (its MD5, quoted) and a
Last-Modified (its modification time), and answers a conditional request
for an unchanged file with 304 and no body. What a path answers instead can
be set in a rules file (JSON, read again at every request, so that a test
can change it between two fetches):

    {"/path": {"status": 404},                  # that status, no body
     "/path": {"fail": 2, "status": 500},       # that status twice, then the file
     "/path": {"cut": 100},                     # the full Content-Length, 100 bytes, then the connection closes
     "/path": {"stall": 30},                    # the headers and part of the body, then nothing for 30 s
     "/path": {"redirect": "/other"},           # 302 to another path
     "/path": {"body": "text"},                 # status 200 with this body in place of the file
     "/path": {"plain": true}}                  # the file without ETag and Last-Modified

It binds 127.0.0.1 on a free port and writes the port to --port-file once
it listens; every request goes to --log as one line:
"METHOD PATH STATUS BYTES conditional|plain". It stops by itself after
--lifetime seconds, whatever the tests do. --cert and --key make it serve
HTTPS.

    python3 tests/fetch_server.py --root DIR --port-file F --log L [--rules R] [--lifetime 120]
"""

import argparse
import email.utils
import hashlib
import http.server
import json
import os
import ssl
import sys
import threading
import time


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--rules")
    parser.add_argument("--lifetime", type=float, default=120)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    return parser.parse_args()


ARGS = parse_arguments()
LOG_LOCK = threading.Lock()
# How many times each failing path has failed so far.
FAILED = {}


def rules():
    if not ARGS.rules or not os.path.exists(ARGS.rules):
        return {}
    with open(ARGS.rules, encoding="utf-8") as text:
        return json.load(text)


def log(line):
    with LOG_LOCK:
        with open(ARGS.log, "a", encoding="utf-8") as out:
            out.write(line + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=(), length=None):
        # Logged before anything is sent: a client that has its answer finds
        # its request in the log.
        log(f"GET {self.path.split('?', 1)[0]} {status} {len(body)} {self.kind}")
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if status != 304:
            self.send_header("Content-Length", str(len(body) if length is None else length))
        self.end_headers()
        if body:
            self.wfile.write(body)
        self.wfile.flush()

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        conditional = "If-None-Match" in self.headers or "If-Modified-Since" in self.headers
        self.kind = "conditional" if conditional else "plain"
        rule = rules().get(path, {})
        try:
            if "fail" in rule and FAILED.get(path, 0) < rule["fail"]:
                FAILED[path] = FAILED.get(path, 0) + 1
                self.answer(rule.get("status", 500))
                return
            if "status" in rule and "fail" not in rule:
                self.answer(rule["status"], b"<html><body>status</body></html>\n")
                return
            if "redirect" in rule:
                self.answer(302, headers=[("Location", rule["redirect"])])
                return
            if "body" in rule:
                body = rule["body"].encode("utf-8")
                self.answer(200, body)
                return
            file = os.path.join(ARGS.root, path.lstrip("/"))
            if not os.path.isfile(file):
                self.answer(404)
                return
            with open(file, "rb") as data:
                body = data.read()
            headers = []
            if not rule.get("plain"):
                etag = '"' + hashlib.md5(body).hexdigest() + '"'
                mtime = int(os.stat(file).st_mtime)
                modified = email.utils.formatdate(mtime, usegmt=True)
                headers = [("ETag", etag), ("Last-Modified", modified)]
                if self.headers.get("If-None-Match") == etag or (
                    "If-None-Match" not in self.headers and self.headers.get("If-Modified-Since") == modified
                ):
                    self.answer(304, headers=headers)
                    return
            if "cut" in rule:
                self.answer(200, body[: rule["cut"]], headers, length=len(body))
                self.close_connection = True
                return
            if "stall" in rule:
                self.answer(200, body[: len(body) // 2], headers, length=len(body))
                time.sleep(rule["stall"])
                self.close_connection = True
                return
            self.answer(200, body, headers)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that gives up (a time-out, a killed fetch) is no error of the server's.
        pass


def main():
    server = Server(("127.0.0.1", 0), Handler)
    if ARGS.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(ARGS.cert, ARGS.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    # Stops however the tests end: the thread ends the process at the deadline.
    stopper = threading.Timer(ARGS.lifetime, lambda: os._exit(0))
    stopper.daemon = True
    stopper.start()
    temporary = ARGS.port_file + ".new"
    with open(temporary, "w", encoding="utf-8") as out:
        out.write(str(server.server_address[1]))
    os.replace(temporary, ARGS.port_file)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
