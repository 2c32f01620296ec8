"""A small WebDriver BiDi client: headless Firefox over its WebSocket, with only
Python's standard library (a plain WebSocket client of text frames).
"""

import base64
import json
import os
import shutil
import socket
import struct
import subprocess
import tempfile
import time


def find_firefox():
    for name in ("firefox-esr", "firefox"):
        path = shutil.which(name)
        if path:
            return path
    return None


class WebSocket:
    """A client WebSocket for text messages (RFC 6455), enough for BiDi."""

    def __init__(self, host, port, path, timeout=120):
        self.sock = socket.create_connection((host, port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((
            "GET %s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n"
            % (path, host, port, key)).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("the WebSocket handshake got no answer")
            head += chunk
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise ConnectionError(head.split(b"\r\n", 1)[0].decode(errors="replace"))
        self.buf = head.split(b"\r\n\r\n", 1)[1]

    def send(self, text):
        data = text.encode()
        n = len(data)
        if n < 126:
            head = struct.pack(">BB", 0x81, 0x80 | n)
        elif n < 65536:
            head = struct.pack(">BBH", 0x81, 0x80 | 126, n)
        else:
            head = struct.pack(">BBQ", 0x81, 0x80 | 127, n)
        mask = os.urandom(4)
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def _read(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(1 << 16)
            if not chunk:
                raise ConnectionError("the WebSocket closed")
            self.buf += chunk
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def receive(self):
        message = b""
        while True:
            first, second = self._read(2)
            n = second & 0x7F
            if n == 126:
                n, = struct.unpack(">H", self._read(2))
            elif n == 127:
                n, = struct.unpack(">Q", self._read(8))
            payload = self._read(n)
            if first & 0x0F in (0x9, 0xA):  # ping, pong
                continue
            message += payload
            if first & 0x80:
                return message.decode()

    def close(self):
        self.sock.close()


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _value(v):
    """A BiDi remote value as Python's."""
    kind = v.get("type")
    if kind in ("undefined", "null"):
        return None
    if kind == "array":
        return [_value(x) for x in v["value"]]
    if kind == "object":
        return {k: _value(x) for k, x in v["value"]}
    return v.get("value")


class Firefox:
    """One headless Firefox with its first tab."""

    def __init__(self, width=800, height=600):
        self.profile = tempfile.mkdtemp(prefix="cobalt-firefox-")
        port = _free_port()
        self.proc = subprocess.Popen(
            [find_firefox(), "--headless", "--no-remote", "--profile", self.profile,
             "--remote-debugging-port", str(port), "--width", str(width), "--height", str(height)],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 120
        while True:
            try:
                self.ws = WebSocket("127.0.0.1", port, "/session")
                break
            except (OSError, ConnectionError):
                if time.monotonic() > deadline or self.proc.poll() is not None:
                    self.close()
                    raise
                time.sleep(0.2)
        self._next_id = 0
        self.events = []
        self.call("session.new", capabilities={})
        self.context = self.call("browsingContext.getTree")["contexts"][0]["context"]
        self.call("session.subscribe", events=["log.entryAdded"])

    def call(self, method, **params):
        self._next_id += 1
        self.ws.send(json.dumps({"id": self._next_id, "method": method, "params": params}))
        while True:
            msg = json.loads(self.ws.receive())
            if msg.get("id") == self._next_id:
                if msg.get("type") == "error":
                    raise RuntimeError("%s: %s: %s" % (method, msg.get("error"), msg.get("message")))
                return msg["result"]
            self.events.append(msg)

    def open(self, url):
        self.call("browsingContext.navigate", context=self.context, url=url, wait="complete")

    def evaluate(self, expression):
        result = self.call("script.evaluate", expression=expression,
                           target={"context": self.context}, awaitPromise=True)
        if result.get("type") == "exception":
            raise RuntimeError("%s: %s" % (expression, result["exceptionDetails"].get("text")))
        return _value(result["result"])

    def wait_for(self, expression, timeout):
        """Polls a JavaScript expression until it is truthy; returns its value."""
        deadline = time.monotonic() + timeout
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.monotonic() > deadline:
                raise TimeoutError("timed out waiting for %s" % expression)
            time.sleep(0.05)

    def click(self, x, y):
        """A click as a person makes it: the pointer moves there, presses and lets go."""
        self.call("input.performActions", context=self.context, actions=[{
            "type": "pointer", "id": "mouse", "actions": [
                {"type": "pointerMove", "x": int(x), "y": int(y)},
                {"type": "pointerDown", "button": 0},
                {"type": "pointerUp", "button": 0}]}])

    def screenshot_png(self, x, y, width, height):
        """The page's pixels in a box, as PNG bytes."""
        shot = self.call("browsingContext.captureScreenshot", context=self.context,
                         clip={"type": "box", "x": x, "y": y, "width": width, "height": height})
        return base64.b64decode(shot["data"])

    def console_problems(self):
        return [e["params"].get("text", "") for e in self.events
                if e.get("method") == "log.entryAdded"
                and e["params"].get("level") in ("error", "warn")]

    def close(self):
        try:
            self.call("browser.close")
        except (OSError, RuntimeError, ConnectionError, AttributeError):
            pass
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        if hasattr(self, "ws"):
            self.ws.close()
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
