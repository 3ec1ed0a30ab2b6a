#!/usr/bin/env python3
"""Loopback HTTP and HTTPS servers for the HTTP client's tests.

Usage: http_test_server.py [--] PROGRAM [ARGUMENTS...]

Starts both servers on 127.0.0.1 (free ports), makes a certificate for the
HTTPS one with `openssl req`, runs PROGRAM with QUARNEL_TEST_HTTP (the plain
server's base URL), QUARNEL_TEST_HTTPS (the HTTPS one's) and
QUARNEL_TEST_CA_FILE (the certificate to trust) and QUARNEL_TEST_OTHER_CA_FILE
(one that signed nothing here) in its environment, and exits
with its status. The program is stopped after a bounded time and the servers
stop with this script. What each path answers is in Handler below.
"""

import http.server
import os
import ssl
import subprocess
import sys
import tempfile
import threading
import time

LIFETIME_SECONDS = 240
STALL_SECONDS = 20

BODY = b"2|test|20261224|3|19830705|20261224|+0000\n" * 64
ETAG = '"v1"'
LAST_MODIFIED = "Thu, 24 Dec 2026 10:00:00 GMT"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def send_body(self, status, body, headers=()):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path
        if path == "/file":
            # 200 with validators; 304 when the request carries either of them.
            if self.headers.get("If-None-Match") == ETAG or self.headers.get("If-Modified-Since") == LAST_MODIFIED:
                self.send_response(304)
                self.send_header("ETag", ETAG)
                self.end_headers()
                return
            self.send_body(200, BODY, [("ETag", ETAG), ("Last-Modified", LAST_MODIFIED)])
        elif path == "/agent":
            # Echoes the request's User-Agent as the body.
            self.send_body(200, self.headers.get("User-Agent", "").encode())
        elif path == "/big":
            self.send_body(200, bytes(range(256)) * 4096)
        elif path == "/unsized":
            # No Content-Length: the body ends where the connection does.
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(BODY)
            self.close_connection = True
        elif path == "/missing":
            self.send_body(404, b"<html>not here</html>")
        elif path.startswith("/redirect/"):
            # /redirect/N answers with a redirect N times before /file.
            left = int(path.rsplit("/", 1)[1])
            target = "/file" if left == 0 else "/redirect/%d" % (left - 1)
            self.send_body(302, b"", [("Location", target)])
        elif path == "/loop":
            self.send_body(302, b"", [("Location", "/loop")])
        elif path == "/to-file-scheme":
            self.send_body(302, b"", [("Location", "file:///etc/hostname")])
        elif path == "/cut":
            # Promises 1000 bytes, sends 100 and closes.
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(BODY[:100])
            self.wfile.flush()
            self.close_connection = True
        elif path == "/stall":
            # Sends part of the body, then nothing for a while.
            self.send_response(200)
            self.send_header("Content-Length", str(len(BODY)))
            self.end_headers()
            self.wfile.write(BODY[:10])
            self.wfile.flush()
            time.sleep(STALL_SECONDS)
            self.close_connection = True
        else:
            self.send_body(404, b"")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that gave up (a refused certificate, a stall) is part of the tests


def serve(server):
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    # The HTTPS server by name: Wine's check of a certificate matches host names, not addresses.
    if isinstance(server.socket, ssl.SSLSocket):
        return "https://localhost:%d" % server.server_port
    return "http://127.0.0.1:%d" % server.server_port


def main():
    program = sys.argv[1:]
    if program and program[0] == "--":
        program = program[1:]
    if not program:
        sys.exit(__doc__)
    with tempfile.TemporaryDirectory() as scratch:
        key = os.path.join(scratch, "key.pem")
        certificate = os.path.join(scratch, "certificate.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", certificate,
                        "-days", "2", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # A certificate that signed nothing the servers show.
        other = os.path.join(scratch, "other.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                        os.path.join(scratch, "other-key.pem"), "-out", other, "-days", "2", "-subj", "/CN=localhost"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        plain = Server(("127.0.0.1", 0), Handler)
        secure = Server(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)
        context.maximum_version = ssl.TLSVersion.TLSv1_2
        secure.socket = context.wrap_socket(secure.socket, server_side=True)
        environment = dict(os.environ, QUARNEL_TEST_HTTP=serve(plain), QUARNEL_TEST_HTTPS=serve(secure),
                           QUARNEL_TEST_CA_FILE=certificate, QUARNEL_TEST_OTHER_CA_FILE=other)
        try:
            status = subprocess.run(program, env=environment, timeout=LIFETIME_SECONDS).returncode
        except subprocess.TimeoutExpired:
            print("http_test_server.py: %s did not end within %d s" % (program[0], LIFETIME_SECONDS), file=sys.stderr)
            status = 1
        plain.shutdown()
        secure.shutdown()
    sys.exit(status)


if __name__ == "__main__":
    main()
