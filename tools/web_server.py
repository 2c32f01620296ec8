#!/usr/bin/env python3
"""Serves the page's folder on 127.0.0.1, for ./run.sh --web [PORT].

usage: tools/web_server.py FOLDER [PORT]   (PORT: 8000 unless given)

When the port asked for is taken, the next free one above it is used; the
address served is printed either way. Only what lies inside FOLDER once every
link is followed is served, with the headers that make the page cross-origin
isolated (its sound then crosses to the audio output through shared memory).
"""

import email.parser
import errno
import functools
import http.client
import http.server
import os
import re
import sys

TRIES = 50
# The longest request line or header line taken: above the longest address a
# browser sends (Chromium's 2 MB), so a key log of any length the page takes
# in its address (keys=...) is served, and so is the Referer that repeats it.
LINE_LIMIT = 4 * 1024 * 1024
HEADER_LIMIT = 2 * LINE_LIMIT
MAX_HEADERS = 100


class PageHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def end_headers(self):
        # Cross-origin isolation: the page loads nothing from elsewhere, and
        # isolated it may share memory with its audio output.
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        super().end_headers()

    def read_line(self):
        line = self.rfile.readline(LINE_LIMIT + 1)
        if len(line) > LINE_LIMIT:
            return None
        return line

    def read_headers(self):
        """The request's headers, or None when they are too long or too many."""
        lines = []
        total = 0
        while True:
            line = self.read_line()
            if line is None:
                return None
            total += len(line)
            if total > HEADER_LIMIT or len(lines) > MAX_HEADERS:
                return None
            if line in (b"\r\n", b"\n", b""):
                break
            lines.append(line)
        text = b"".join(lines).decode("iso-8859-1")
        return email.parser.Parser(_class=http.client.HTTPMessage).parsestr(text)

    def handle_one_request(self):
        # The standard handler stops at 64 KB lines; the page's addresses
        # can be longer. Parsed here with a larger limit, then handed on.
        try:
            line = self.read_line()
            if line is None:
                self.requestline = ""
                self.request_version = "HTTP/0.9"
                self.command = None
                self.send_error(http.HTTPStatus.REQUEST_URI_TOO_LONG)
                return
            if not line:
                self.close_connection = True
                return
            self.raw_requestline = line
            if not self.parse_request():
                return
            method = getattr(self, "do_" + self.command, None)
            if method is None:
                self.send_error(http.HTTPStatus.NOT_IMPLEMENTED,
                                "Unsupported method (%r)" % self.command)
                return
            method()
            self.wfile.flush()
        except TimeoutError as e:
            self.log_error("Request timed out: %r", e)
            self.close_connection = True

    def parse_request(self):
        # The request line as the standard handler reads it, the headers
        # read here, each line up to LINE_LIMIT.
        saved, self.rfile = self.rfile, _NoHeaders()
        try:
            if not super().parse_request():
                return False
        finally:
            self.rfile = saved
        if self.request_version == "HTTP/0.9":  # a bare "GET /path" has no headers
            return True
        headers = self.read_headers()
        if headers is None:
            self.send_error(http.HTTPStatus.REQUEST_HEADER_FIELDS_TOO_LARGE)
            return False
        self.headers = headers
        connection = headers.get("Connection", "")
        if connection.lower() == "close":
            self.close_connection = True
        elif connection.lower() == "keep-alive" and self.protocol_version >= "HTTP/1.1":
            self.close_connection = False
        return True

    def send_head(self):
        # A path that leaves the folder once its links are followed is
        # served as missing: a link in the folder never shows what it
        # points to outside it.
        root = os.path.realpath(self.directory)
        real = os.path.realpath(self.translate_path(self.path))
        if real != root and not real.startswith(root + os.sep):
            self.send_error(http.HTTPStatus.NOT_FOUND, "File not found")
            return None
        return super().send_head()


class _NoHeaders:
    """Stands in for the request's stream while the request line is parsed:
    the standard parser finds no headers in it, and they are read after."""

    def readline(self, limit=-1):
        return b"\r\n"


def serve(folder, port):
    handler = functools.partial(PageHandler, directory=folder)
    for p in range(port, min(port + TRIES, 65536)):
        try:
            return http.server.ThreadingHTTPServer(("127.0.0.1", p), handler)
        except OSError as e:
            if e.errno not in (errno.EADDRINUSE, errno.EACCES):
                raise
    return None


def main():
    if len(sys.argv) not in (2, 3):
        print("usage: tools/web_server.py FOLDER [PORT]", file=sys.stderr)
        return 64
    folder = sys.argv[1]
    if not os.path.isdir(folder):
        print("The folder '%s' %s." % (folder, "is not a folder" if os.path.exists(folder)
                                       else "does not exist"), file=sys.stderr)
        return 64
    text = sys.argv[2] if len(sys.argv) == 3 else "8000"
    # ASCII digits only: str.isdigit() also takes other scripts' digits.
    if not re.fullmatch(r"[0-9]{1,5}", text) or not 1 <= int(text) <= 65535:
        print("The port must be a number from 1 to 65535, not '%s'." % text, file=sys.stderr)
        return 64
    port = int(text)
    server = serve(os.path.realpath(folder), port)
    if server is None:
        print("Ports %d to %d are all taken; give another: ./run.sh --web PORT"
              % (port, min(port + TRIES, 65536) - 1), file=sys.stderr)
        return 1
    served = server.server_address[1]
    if served != port:
        print("Port %d is taken; using %d." % (port, served), file=sys.stderr)
    print("Cobaltrune in the browser: http://127.0.0.1:%d/ (Ctrl-C stops the server)" % served,
          file=sys.stderr, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
