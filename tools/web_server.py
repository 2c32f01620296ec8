#!/usr/bin/env python3
"""Serves the page's folder on 127.0.0.1, for ./run.sh --web [PORT].

usage: tools/web_server.py FOLDER [PORT]   (PORT: 8000 unless given)

When the port asked for is taken, the next free one above it is used; the
address served is printed either way.
"""

import errno
import functools
import http.server
import sys

TRIES = 50


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(folder, port):
    handler = functools.partial(QuietHandler, directory=folder)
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
    text = sys.argv[2] if len(sys.argv) == 3 else "8000"
    if not text.isdigit() or not 1 <= int(text) <= 65535:
        print("The port must be a number from 1 to 65535, not '%s'." % text, file=sys.stderr)
        return 64
    port = int(text)
    server = serve(folder, port)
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
