"""The web page in headless Chromium, checked against the native program.

usage: browser_test.py --site DIR --native PROGRAM --data DIR [unittest arguments]
"""

import argparse
import functools
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from devtools import Browser, read_png  # noqa: E402

ARGS = None
GUS = {"sound": "gus", "port": "220"}
END_OF_RUN = "document.title.startsWith('cobaltrune: ') && document.title"
# How long a wait for the page may take: a deadline, not a timing check, so
# it leaves room for a machine busy with other work (or two cores).
LOADED_WAIT = 60
# Far beyond any run: still mode then runs the program to its own end.
NO_STOP = "99999999"


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class Site:
    """A static file server on 127.0.0.1 for one folder, on a free port."""

    def __init__(self, folder):
        handler = functools.partial(QuietHandler, directory=folder)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self, **params):
        query = urllib.parse.urlencode(params)
        return "http://127.0.0.1:%d/index.html%s" % (
            self.server.server_address[1], "?" + query if query else "")

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def native(*args, data=None):
    """Runs the native program headless; returns (exit code, stdout, stderr)."""
    cmd = [ARGS.native, "--headless", "--data", data or ARGS.data, *args]
    p = subprocess.run(cmd, capture_output=True, text=True, timeout=300)
    return p.returncode, p.stdout, p.stderr


def native_frame(start, frame):
    """The native headless frame as RGB bytes (its PNG output)."""
    with tempfile.TemporaryDirectory() as out:
        limit = "%.3f" % (frame / 70.0 + 2)
        native("--sound", "gus", "--gus-port", "220", "--png", out, "--every", str(frame),
               "--png-rgb", "--time-limit", limit, str(start))
        with open(os.path.join(out, "frame-%06d.png" % frame), "rb") as f:
            return read_png(f.read())


def screen_lines(browser):
    """The text screen's rows, trailing spaces and blank rows dropped."""
    rows = browser.evaluate(
        "[...document.querySelectorAll('#text .row')].map(r => r.textContent)")
    rows = [r.rstrip() for r in rows]
    while rows and not rows[-1]:
        rows.pop()
    return rows


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = Site(ARGS.site)
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.site.close()

    def setUp(self):
        # The last test's page goes first, so that what it still logs on its
        # way out (its audio worklet's module load, cut off by the
        # navigation, which a busy machine makes likely) is not this test's.
        self.browser.open("about:blank")
        self.browser.wait_for(
            "location.href === 'about:blank' && document.readyState === 'complete'", 30)
        del self.browser.events[:]

    def run_page(self, timeout=60, **params):
        self.browser.open(self.site.url(**params))
        return self.browser.wait_for(END_OF_RUN, timeout)

    def assertNoConsoleProblems(self):
        self.assertEqual(self.browser.console_problems(), [])

    def assertSameFrame(self, got, want):
        """(width, height, RGB bytes) alike; else a short message (a diff of
        192,000 bytes would take unittest minutes to print)."""
        if got == want:
            return
        (gw, gh, gp), (ww, wh, wp) = got, want
        if (gw, gh) != (ww, wh):
            self.fail("picture is %dx%d, not %dx%d" % (gw, gh, ww, wh))
        wrong = [i // 3 for i in range(0, min(len(gp), len(wp)), 3) if gp[i:i + 3] != wp[i:i + 3]]
        first = wrong[0] if wrong else 0
        self.fail("%d of %d pixels differ, the first at (%d, %d): %s, not %s" % (
            len(wrong), gw * gh, first % gw, first // gw, gp[3 * first:3 * first + 3].hex(),
            wp[3 * first:3 * first + 3].hex()))


class StillModeTest(PageTest):
    def test_frames_of_three_parts_match_the_native_frames(self):
        # A plasma screen, the warp and a credit, each from its start part.
        for start, frame in ((0, 2000), (3, 2700), (5, 2000)):
            with self.subTest(start=start, frame=frame):
                title = self.run_page(start=start, stop=frame, scale=1, **GUS)
                self.assertEqual(title, "cobaltrune: frame %d" % frame)
                want = native_frame(start, frame)
                canvas = self.browser.evaluate(
                    "Array.from(document.getElementById('picture').getContext('2d')"
                    ".getImageData(0, 0, 320, 200).data.filter((v, i) => i % 4 != 3))")
                self.assertSameFrame((320, 200, bytes(canvas)), want)
                # On the page: exactly 320x200 CSS pixels in the top-left corner.
                box = self.browser.evaluate(
                    "JSON.stringify(document.getElementById('picture').getBoundingClientRect())")
                self.assertEqual(box, '{"x":0,"y":0,"width":320,"height":200,"top":0,'
                                      '"right":320,"bottom":200,"left":0}')
                self.assertSameFrame(self.browser.screenshot_rgb(0, 0, 320, 200), want)
                self.assertNoConsoleProblems()

    def test_a_program_that_ends_first_says_its_exit_code(self):
        self.assertEqual(self.run_page(start=9, stop=5000, **GUS), "cobaltrune: exit 255")
        self.assertIn("Cannot start there", screen_lines(self.browser))


class EndTest(PageTest):
    def test_scripted_key_ends_the_demo_where_the_native_program_does(self):
        with tempfile.TemporaryDirectory() as out:
            events = os.path.join(out, "events.jsonl")
            code, transcript, _ = native("--sound", "gus", "--gus-port", "220",
                                         "--keys", "10:space", "--events", events)
            with open(events) as f:
                exit_frame = [line for line in f if '"event":"exit"' in line][-1]
        self.assertEqual(self.run_page(keys="10:space", stop=NO_STOP, **GUS),
                         "cobaltrune: exit %d" % code)
        page = self.browser.evaluate("JSON.stringify([cobaltrune.transcript, cobaltrune.exitFrame])")
        page_transcript, page_frame = __import__("json").loads(page)
        self.assertEqual(page_transcript, transcript)
        self.assertIn('"frame":%d,' % page_frame, exit_frame)
        # The end screen: the mode set cleared it, so it holds the native
        # transcript's last lines, the quit message among them.
        lines = screen_lines(self.browser)
        self.assertIn("Come on, watch the whole thing !!!", lines)
        self.assertEqual(lines, transcript.rstrip("\n").split("\n")[-len(lines):])
        self.assertTrue(self.browser.evaluate("document.getElementById('picture').hidden"))
        self.assertNoConsoleProblems()


class LivePageTest(PageTest):
    def test_loads_clean_and_the_audio_starts_after_a_click(self):
        self.browser.open(self.site.url(**GUS))
        self.browser.wait_for("window.cobaltrune && cobaltrune.firstPictureMs >= 0", LOADED_WAIT)
        self.assertEqual(self.browser.evaluate("cobaltrune.audioState"), "off")
        self.browser.click(10, 10)
        self.browser.wait_for("cobaltrune.audioState == 'running'", LOADED_WAIT)
        # The sound plays and the clock follows it.
        played = self.browser.wait_for(
            "cobaltrune.audioPlayed() > 44100 && cobaltrune.audioPlayed()", LOADED_WAIT)
        self.assertGreater(played, 44100)
        self.assertNoConsoleProblems()

    def press(self, key, code, vk, text=None, modifiers=0):
        down = {"text": text} if text else {}
        self.browser.page("Input.dispatchKeyEvent", type="keyDown", key=key, code=code,
                          windowsVirtualKeyCode=vk, modifiers=modifiers, **down)
        self.browser.page("Input.dispatchKeyEvent", type="keyUp", key=key, code=code,
                          windowsVirtualKeyCode=vk, modifiers=modifiers)

    def test_keys_reach_the_demo_but_the_pages_own_do_not(self):
        # The star field ends at the first key it finds.
        self.browser.open(self.site.url(start=2, **GUS))
        self.browser.wait_for("window.cobaltrune && cobaltrune.framesShown > 10", LOADED_WAIT)
        self.press("q", "KeyQ", 81, modifiers=2)  # Ctrl+Q: the browser's
        self.press("F11", "F11", 122)
        self.browser.evaluate("new Promise(r => setTimeout(r, 1000))")
        self.assertIsNone(self.browser.evaluate("cobaltrune.exitCode"))
        self.press(" ", "Space", 32, text=" ")
        self.browser.wait_for("cobaltrune.exitCode === 0", LOADED_WAIT)
        self.assertIn("OK, the stars are a bit old, but you haven't seen what's next.",
                      screen_lines(self.browser))
        self.assertNoConsoleProblems()

    def test_menus_are_answered_by_a_click_and_by_typing(self):
        self.browser.open(self.site.url())
        self.browser.wait_for("!!document.querySelector('#text .choice')", LOADED_WAIT)
        x, y = self.browser.evaluate(
            "(() => { const r = [...document.querySelectorAll('#text .choice')]"
            ".find(c => c.textContent.startsWith('2. ')).getBoundingClientRect();"
            " return [r.x + 5, r.y + r.height / 2]; })()")
        self.browser.click(x, y)
        self.browser.wait_for("cobaltrune.transcript.includes('base I/O address')", LOADED_WAIT)
        self.browser.wait_for("cobaltrune.transcript.endsWith('Choice (1..6) >')", LOADED_WAIT)
        self.press("3", "Digit3", 51, text="3")
        self.press("Enter", "Enter", 13, text="\r")
        self.browser.wait_for("cobaltrune.firstPictureMs >= 0", LOADED_WAIT)
        transcript = self.browser.evaluate("cobaltrune.transcript")
        self.assertIn("Choice (1..4) >2\n", transcript)
        self.assertIn("Choice (1..6) >3\n\nInitialising GUS...", transcript)
        self.assertNoConsoleProblems()


class BadCaseTest(unittest.TestCase):
    def message(self, script):
        """The page's message in a browser that the script took a feature from."""
        site = Site(ARGS.site)
        try:
            with Browser() as b:
                b.page("Page.addScriptToEvaluateOnNewDocument", source=script)
                b.open(site.url(**GUS))
                return b.wait_for("document.querySelector('p.message') && "
                                  "document.querySelector('p.message').textContent", 20)
        finally:
            site.close()

    def test_a_browser_without_webassembly_or_web_audio_gets_a_plain_message(self):
        for name, script in (
                ("WebAssembly", "delete window.WebAssembly;"),
                ("Web Audio", "delete window.AudioContext; delete window.webkitAudioContext;")):
            with self.subTest(lacking=name):
                self.assertIn("lacks %s." % name, self.message(script))

    def test_a_missing_data_file_gives_the_demos_fatal_error(self):
        with tempfile.TemporaryDirectory() as tmp:
            site_dir = os.path.join(tmp, "site")
            shutil.copytree(ARGS.site, site_dir)
            os.remove(os.path.join(site_dir, "data", "zt.00d"))
            data = os.path.join(tmp, "data")
            shutil.copytree(os.path.join(ARGS.site, "data"), data)
            os.remove(os.path.join(data, "zt.00d"))
            code, transcript, _ = native("--sound", "gus", "--gus-port", "220", data=data)
            site = Site(site_dir)
            try:
                with Browser() as b:
                    b.open(site.url(stop=NO_STOP, **GUS))
                    self.assertEqual(b.wait_for(END_OF_RUN, 30), "cobaltrune: exit %d" % code)
                    lines = screen_lines(b)
                    self.assertEqual(b.evaluate("cobaltrune.transcript"), transcript)
            finally:
                site.close()
        self.assertEqual(lines[:3], ["-- Fatal Error --", "", "error loading music"])

    def test_a_bad_parameter_is_refused_with_the_command_lines_message(self):
        _, _, err = native("--sound", "adlib")
        site = Site(ARGS.site)
        try:
            with Browser() as b:
                b.open(site.url(sound="adlib", stop=NO_STOP))
                self.assertEqual(b.wait_for(END_OF_RUN, 30), "cobaltrune: exit 64")
                self.assertEqual(b.evaluate("cobaltrune.transcript"), err)
        finally:
            site.close()


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--native", required=True)
    parser.add_argument("--data", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
