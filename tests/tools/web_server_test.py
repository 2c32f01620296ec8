"""The page's server: usage web_server_test.py PATH-OF-web_server.py [unittest arguments]."""

import http.client
import os
import socket
import subprocess
import sys
import tempfile
import unittest

SERVER = None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class RefusedTest(unittest.TestCase):
    def run_server(self, *args):
        p = subprocess.run([sys.executable, SERVER, *args], capture_output=True, text=True,
                           timeout=30)
        return p.returncode, p.stderr

    def test_bad_ports_and_folders_end_before_serving(self):
        with tempfile.TemporaryDirectory() as d:
            a_file = os.path.join(d, "f")
            open(a_file, "w").close()
            for args, message in (
                    ([d, "\u0663"], "The port must be a number from 1 to 65535, not '\u0663'."),
                    ([d, "\uff18\uff10"], "The port must be a number from 1 to 65535"),
                    ([d, " 80"], "The port must be a number"),
                    ([d, "0"], "The port must be a number"),
                    ([d, "65536"], "The port must be a number"),
                    ([os.path.join(d, "gone")], "The folder '%s/gone' does not exist." % d),
                    ([a_file], "is not a folder")):
                with self.subTest(args=args):
                    code, err = self.run_server(*args)
                    self.assertEqual(code, 64)
                    self.assertIn(message, err)
                    self.assertNotIn("Traceback", err)


class ServingTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        root = os.path.join(cls.tmp.name, "site")
        outside = os.path.join(cls.tmp.name, "outside")
        os.makedirs(os.path.join(root, "sub"))
        os.makedirs(outside)
        with open(os.path.join(root, "index.html"), "w") as f:
            f.write("<title>page</title>")
        with open(os.path.join(outside, "secret.txt"), "w") as f:
            f.write("secret")
        os.symlink(outside, os.path.join(root, "out"))
        os.symlink(os.path.join(outside, "secret.txt"), os.path.join(root, "secret.txt"))
        os.symlink("../index.html", os.path.join(root, "sub", "page.html"))
        cls.port = free_port()
        cls.server = subprocess.Popen([sys.executable, SERVER, root, str(cls.port)],
                                      stderr=subprocess.PIPE, text=True)
        cls.banner = cls.server.stderr.readline()

    @classmethod
    def tearDownClass(cls):
        cls.server.terminate()
        rest = cls.server.communicate(timeout=30)[1]
        cls.tmp.cleanup()
        assert "Traceback" not in rest, rest

    def get(self, path, headers=None):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        try:
            c.request("GET", path, headers=headers or {})
            r = c.getresponse()
            return r.status, r.read()
        finally:
            c.close()

    def test_links_are_followed_only_inside_the_folder(self):
        self.assertIn("http://127.0.0.1:%d/" % self.port, self.banner)
        for path, status in (("/", 200), ("/index.html", 200), ("/sub/page.html", 200),
                             ("/secret.txt", 404), ("/out/secret.txt", 404), ("/out/", 404),
                             ("/../outside/secret.txt", 404), ("/%2e%2e/outside/secret.txt", 404),
                             ("/nothing.html", 404)):
            with self.subTest(path=path):
                code, body = self.get(path)
                self.assertEqual(code, status)
                self.assertNotIn(b"secret", body)

    def test_an_address_with_a_long_key_log_is_served(self):
        # 200,000 keys: far beyond the 64 KB line of the standard handler;
        # the browser repeats the address in the Referer of what the page
        # loads.
        keys = ",".join("%d.5:space" % i for i in range(200000))
        path = "/index.html?keys=" + keys
        code, body = self.get(path, {"Referer": "http://127.0.0.1:%d%s" % (self.port, path)})
        self.assertEqual(code, 200)
        self.assertIn(b"<title>page</title>", body)
        # The server still answers afterwards.
        self.assertEqual(self.get("/")[0], 200)


if __name__ == "__main__":
    SERVER = sys.argv.pop(1)
    unittest.main(verbosity=2)
