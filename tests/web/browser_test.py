"""The web page in headless Chromium, checked against the native program.

usage: browser_test.py --site DIR --native PROGRAM --data DIR [unittest arguments]
"""

import argparse
import base64
import functools
import json
import http.server
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bidi import Firefox, find_firefox  # noqa: E402
from devtools import Browser, read_png  # noqa: E402

ARGS = None
GUS = {"sound": "gus", "port": "220"}
END_OF_RUN = "document.title.startsWith('cobaltrune: ') && document.title"
# Far beyond any run: still mode then runs the program to its own end.
NO_STOP = "99999999"


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    isolated = True

    def log_message(self, *args):
        pass

    def end_headers(self):
        if self.isolated:  # as tools/web_server.py serves the page
            self.send_header("Cross-Origin-Opener-Policy", "same-origin")
            self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        super().end_headers()


class PlainHandler(QuietHandler):
    isolated = False


class Site:
    """A static file server on 127.0.0.1 for one folder, on a free port; cross-origin
    isolated as the page's own server makes it, or `isolated=False` as a plain
    static host serves it."""

    def __init__(self, folder, isolated=True):
        handler = functools.partial(QuietHandler if isolated else PlainHandler, directory=folder)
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
    """The native headless frame as (width, height, RGB bytes), from its PNG output."""
    with tempfile.TemporaryDirectory() as out:
        limit = "%.3f" % (frame / 70.0 + 2)
        native("--sound", "gus", "--gus-port", "220", "--png", out, "--every", str(frame),
               "--png-rgb", "--time-limit", limit, str(start))
        with open(os.path.join(out, "frame-%06d.png" % frame), "rb") as f:
            return read_png(f.read())


def native_end_screen(*args):
    """The screen a native headless run ended on, as (width, height, RGB bytes)."""
    with tempfile.TemporaryDirectory() as out:
        native("--sound", "gus", "--gus-port", "220", "--png", out, "--every", "1000000",
               "--png-rgb", *args)
        with open(os.path.join(out, "end-screen.png"), "rb") as f:
            return read_png(f.read())


def screen_lines(browser):
    """The text screen's rows, trailing spaces and blank rows dropped."""
    rows = browser.evaluate(
        "[...document.querySelectorAll('#text .row')].map(r => r.textContent)")
    rows = [r.rstrip() for r in rows]
    while rows and not rows[-1]:
        rows.pop()
    return rows


def canvas_rgb(browser):
    """The canvas's pixels as (width, height, RGB bytes), through its PNG."""
    url = browser.evaluate("document.getElementById('picture').toDataURL('image/png')")
    return read_png(base64.b64decode(url.split(",", 1)[1]))


def picture_box(browser):
    return browser.evaluate(
        "(() => { const r = document.getElementById('picture').getBoundingClientRect();"
        " return [r.x, r.y, r.width, r.height]; })()")


def moment(query):
    """The t= of an address's query, or None."""
    return urllib.parse.parse_qs(query.lstrip("?")).get("t", [None])[0]


def frame_difference(got, want):
    """None when two (width, height, RGB bytes) pictures are alike, else a
    short text (unittest's diff of 192,000 bytes would take minutes)."""
    if got == want:
        return None
    (gw, gh, gp), (ww, wh, wp) = got, want
    if (gw, gh) != (ww, wh):
        return "picture is %dx%d, not %dx%d" % (gw, gh, ww, wh)
    wrong = [i // 3 for i in range(0, min(len(gp), len(wp)), 3) if gp[i:i + 3] != wp[i:i + 3]]
    first = wrong[0] if wrong else 0
    return "%d of %d pixels differ, the first at (%d, %d): %s, not %s" % (
        len(wrong), gw * gh, first % gw, first // gw, gp[3 * first:3 * first + 3].hex(),
        wp[3 * first:3 * first + 3].hex())


def clock_and_page_time(browser):
    """How far the run's clock and the page's own clock (performance.now)
    moved on over two seconds of the page's time, in seconds."""
    return browser.evaluate(
        "(async () => { const t0 = performance.now(), s0 = cobaltrune.shownSeconds;"
        " await new Promise(r => setTimeout(r, 2000));"
        " return [cobaltrune.shownSeconds - s0, (performance.now() - t0) / 1000]; })()")


class SameFrame:
    def assertClockFollowsThePage(self, browser):
        """The run's clock moves on with the page's time: never ahead of it,
        and (on a busy machine too) not far behind."""
        shown, elapsed = clock_and_page_time(browser)
        self.assertGreater(shown, elapsed / 2, (shown, elapsed))
        self.assertLess(shown, elapsed + 0.1, (shown, elapsed))

    def assertSameFrame(self, got, want):
        difference = frame_difference(got, want)
        if difference:
            self.fail(difference)


class PageTest(SameFrame, unittest.TestCase):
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

    def start_with_sound(self, **params):
        """Opens the page and clicks it, as a person does for the sound."""
        self.browser.open(self.site.url(**params))
        self.browser.wait_for("window.cobaltrune && cobaltrune.framesShown > 0", 60)
        self.browser.click(100, 100)
        self.browser.wait_for("cobaltrune.audioState == 'running'", 30)

    def sleep(self, seconds):
        self.browser.evaluate("new Promise(r => setTimeout(r, %d))" % (seconds * 1000))

    def click_choice(self, prefix):
        """Clicks the menu choice whose text starts with `prefix`, once it is there."""
        find = ("[...document.querySelectorAll('#text .choice')]"
                ".find(c => c.textContent.startsWith(%s))" % json.dumps(prefix))
        self.browser.wait_for("!!" + find, 60)
        x, y = self.browser.evaluate(
            "(() => { const r = %s.getBoundingClientRect();"
            " return [r.x + 5, r.y + r.height / 2]; })()" % find)
        self.browser.click(x, y)

    def assertShowsTheCanvas(self, want):
        """The canvas holds `want` and the page shows it at 1:1 in the top-left corner."""
        self.assertSameFrame(canvas_rgb(self.browser), want)
        width, height, _ = want
        self.assertEqual(picture_box(self.browser), [0, 0, width, height])
        self.assertSameFrame(self.browser.screenshot_rgb(0, 0, width, height), want)

    def assertNoConsoleProblems(self):
        self.assertEqual(self.browser.console_problems(), [])



class StillModeTest(PageTest):
    def test_frames_of_the_parts_and_the_text_screen_match_the_native_frames(self):
        # A plasma screen, the warp, a credit (stop= alone takes the menus'
        # defaults, GUS at 220h), and the banner on the text screen.
        for start, frame, sound in ((0, 2000, GUS), (3, 2700, GUS), (5, 2000, {}), (0, 12, GUS)):
            with self.subTest(start=start, frame=frame):
                title = self.run_page(start=start, stop=frame, scale=1, **sound)
                self.assertEqual(title, "cobaltrune: frame %d" % frame)
                self.assertShowsTheCanvas(native_frame(start, frame))
                self.assertNoConsoleProblems()

    def test_a_program_that_ends_first_says_its_exit_code(self):
        # Esc in the intro ends the demo long before the frame.
        self.assertEqual(self.run_page(keys="3:esc", stop=5000, **GUS), "cobaltrune: exit 0")
        self.assertIn("Come on, watch the whole thing !!!", screen_lines(self.browser))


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
        page_transcript, page_frame = json.loads(page)
        self.assertEqual(page_transcript, transcript)
        self.assertIn('"frame":%d,' % page_frame, exit_frame)
        # The end screen: the mode set cleared it, so it holds the native
        # transcript's last lines, the quit message among them.
        lines = screen_lines(self.browser)
        self.assertIn("Come on, watch the whole thing !!!", lines)
        self.assertEqual(lines, transcript.rstrip("\n").split("\n")[-len(lines):])
        self.assertNoConsoleProblems()

    def test_the_live_end_screen_at_scale_1_is_the_native_end_screen(self):
        # Played in time (no stop=): graphics at 320x200, then the text
        # screen at 720x400, in the same corner.
        self.browser.open(self.site.url(keys="3:esc", scale=1, **GUS))
        self.browser.wait_for("window.cobaltrune && cobaltrune.firstPictureMs >= 0", 60)
        self.assertEqual(picture_box(self.browser), [0, 0, 320, 200])
        self.browser.wait_for("cobaltrune.exitCode === 0", 60)
        self.sleep(1)
        self.assertShowsTheCanvas(native_end_screen("--keys", "3:esc"))
        self.assertNoConsoleProblems()


class LivePageTest(PageTest):
    def test_loads_clean_and_the_audio_starts_after_a_click(self):
        self.browser.open(self.site.url(**GUS))
        self.browser.wait_for("window.cobaltrune && cobaltrune.firstPictureMs >= 0", 60)
        self.assertEqual(self.browser.evaluate("cobaltrune.audioState"), "off")
        self.browser.click(10, 10)
        self.browser.wait_for("cobaltrune.audioState == 'running'", 30)
        # The sound plays and the clock follows it.
        played = self.browser.wait_for("cobaltrune.audioPlayed() > 44100 && cobaltrune.audioPlayed()", 30)
        self.assertGreater(played, 44100)
        self.assertNoConsoleProblems()

    def test_the_end_screen_shows_with_sound_on(self):
        # Esc in the intro, and Enter at the greetings, pressed while the
        # sound plays: the end text stays on the canvas.
        for start, key, message in ((0, ("Escape", "Escape", 27), "Come on, watch the whole thing !!!"),
                                    (5, ("Enter", "Enter", 13, "\r"), "CU.")):
            with self.subTest(start=start):
                self.start_with_sound(start=start, scale=1, **GUS)
                self.browser.wait_for("cobaltrune.shownSeconds > 3", 60)
                self.browser.press(*key)
                self.browser.wait_for("cobaltrune.exitCode === 0", 60)
                self.assertIn(message, screen_lines(self.browser))
                self.sleep(1.5)
                width, height, rgb = canvas_rgb(self.browser)
                self.assertEqual((width, height), (720, 400))
                self.assertEqual(self.browser.screenshot_rgb(0, 0, 720, 400), (720, 400, rgb))
                # Light grey text on black.
                self.assertIn(b"\xaa\xaa\xaa", rgb)
                self.assertNoConsoleProblems()

    def test_clicking_the_menu_choices_starts_the_sound(self):
        self.browser.open(self.site.url())
        self.click_choice("2. Gravis UltraSound")
        self.click_choice("2. 220h")
        self.browser.wait_for("cobaltrune.audioPlayed() > 44100", 15)
        transcript = self.browser.evaluate("cobaltrune.transcript")
        self.assertIn("Choice (1..4) >2\n", transcript)
        self.assertIn("Choice (1..6) >2\n\nInitialising GUS...", transcript)
        self.assertEqual(self.browser.evaluate("document.getElementById('hint').textContent"), "")
        self.assertNoConsoleProblems()

    def test_keys_reach_the_demo_but_the_pages_own_do_not(self):
        # The star field ends at the first key it finds.
        self.browser.open(self.site.url(start=2, **GUS))
        self.browser.wait_for("window.cobaltrune && cobaltrune.framesShown > 10", 60)
        self.browser.press("q", "KeyQ", 81, modifiers=2)  # Ctrl+Q: the browser's
        self.browser.press("F11", "F11", 122)
        self.browser.press(".", "Period", 190, text=".")  # the player's frame step
        self.sleep(1)
        self.assertIsNone(self.browser.evaluate("cobaltrune.exitCode"))
        self.browser.press(" ", "Space", 32, text=" ")
        self.browser.wait_for("cobaltrune.exitCode === 0", 60)
        self.assertIn("OK, the stars are a bit old, but you haven't seen what's next.",
                      screen_lines(self.browser))
        self.assertNoConsoleProblems()

    def test_menus_are_answered_by_a_click_and_by_typing(self):
        self.browser.open(self.site.url())
        self.click_choice("2. ")
        self.browser.wait_for("cobaltrune.transcript.endsWith('Choice (1..6) >')", 30)
        self.browser.press("4", "Digit4", 52, text="4")
        self.browser.press("Backspace", "Backspace", 8)
        self.browser.press("3", "Digit3", 51, text="3")
        self.browser.press("Enter", "Enter", 13, text="\r")
        self.browser.wait_for("cobaltrune.firstPictureMs >= 0", 60)
        transcript = self.browser.evaluate("cobaltrune.transcript")
        self.assertIn("Choice (1..4) >2\n", transcript)
        self.assertIn("Choice (1..6) >4\b \b3\n\nInitialising GUS...", transcript)
        self.assertNoConsoleProblems()


class PlayerTest(PageTest):
    def state(self):
        return json.loads(self.browser.evaluate(
            "JSON.stringify({paused: cobaltrune.paused(), seconds: cobaltrune.shownSeconds,"
            " played: cobaltrune.audioPlayed(), shown: cobaltrune.framesShown,"
            " address: location.search})"))

    def pause_key(self):
        self.browser.press("`", "Backquote", 192, text="`")

    def step_three_frames(self, held):
        """Three frame steps by key, each one frame of time on, the address with it."""
        for n in range(1, 4):
            self.browser.press(".", "Period", 190, text=".")
            self.browser.wait_for("cobaltrune.shownSeconds > %f" % (held["seconds"] + (n - 0.5) / 70.086), 15)
        self.sleep(0.2)
        stepped = self.state()
        self.assertAlmostEqual(stepped["seconds"] - held["seconds"], 3 / 70.086, delta=0.002)
        self.assertEqual(moment(stepped["address"]), "%.3f" % stepped["seconds"])
        return stepped

    def test_pause_holds_picture_and_sound_and_step_goes_one_frame_on(self):
        self.start_with_sound(start=1, **GUS)
        self.browser.wait_for("cobaltrune.shownSeconds > 2", 60)
        self.pause_key()
        self.browser.wait_for("cobaltrune.paused()", 15)
        self.sleep(0.5)
        held = self.state()
        self.sleep(0.5)
        self.assertEqual(self.state(), held)
        # The address names the frame shown.
        self.assertEqual(moment(held["address"]), "%.3f" % held["seconds"])
        # Nothing reaches the demo while paused; a step shows the next frame.
        self.browser.press(" ", "Space", 32, text=" ")
        stepped = self.step_three_frames(held)
        self.pause_key()
        self.browser.wait_for("cobaltrune.shownSeconds > %f" % (stepped["seconds"] + 1), 15)
        self.assertIsNone(self.browser.evaluate("cobaltrune.exitCode"))
        self.assertIsNone(moment(self.state()["address"]))
        self.assertGreater(self.state()["played"], held["played"])
        self.assertNoConsoleProblems()

    def test_step_and_clock_follow_the_run_while_the_picture_is_still(self):
        # At 30 s the plasma waits for its music with its picture still.
        self.browser.open(self.site.url(t="30", **GUS))
        self.browser.wait_for("window.cobaltrune && cobaltrune.framesShown > 0", 60)
        held = self.state()
        picture = canvas_rgb(self.browser)
        stepped = self.step_three_frames(held)
        self.assertEqual(canvas_rgb(self.browser), picture)
        self.assertIn("0:30 / 4:59", self.browser.evaluate("document.getElementById('clock').textContent"))
        # Played, the clock runs on with the run, the picture still or not.
        self.browser.click(100, 100)
        self.browser.wait_for("!cobaltrune.paused()", 15)
        self.browser.wait_for("cobaltrune.shownSeconds > %f" % (stepped["seconds"] + 1.5), 30)
        self.assertIn("0:3", self.browser.evaluate("document.getElementById('clock').textContent"))
        self.assertNoConsoleProblems()

    def test_a_hidden_tab_pauses_and_plays_on_where_it_was(self):
        self.start_with_sound(start=1, **GUS)
        self.browser.wait_for("cobaltrune.shownSeconds > 2", 60)
        hide = ("Object.defineProperty(document, 'hidden', {value: %s, configurable: true});"
                " document.dispatchEvent(new Event('visibilitychange'))")
        self.browser.evaluate(hide % "true")
        self.sleep(0.5)
        held = self.state()
        self.assertTrue(held["paused"])
        self.sleep(0.5)
        self.assertEqual(self.state(), held)
        self.browser.evaluate(hide % "false")
        # Where it was: the frames go on from the one held, not from a later one.
        resumed = self.browser.wait_for("!cobaltrune.paused() && cobaltrune.resumedSeconds > 0"
                                        " && cobaltrune.resumedSeconds", 30)
        self.assertGreater(resumed, held["seconds"])
        self.assertLess(resumed, held["seconds"] + 0.25)
        self.assertNoConsoleProblems()

    def test_screenshots_are_the_frame_and_its_4_3_enlargement(self):
        with tempfile.TemporaryDirectory() as downloads:
            self.browser.allow_downloads(downloads)
            self.start_with_sound(start=1, **GUS)
            self.browser.wait_for("cobaltrune.shownSeconds > 2", 60)
            self.pause_key()
            self.browser.wait_for("cobaltrune.paused()", 15)
            frame = canvas_rgb(self.browser)
            self.browser.press("/", "Slash", 191, text="/")
            self.browser.press("?", "Slash", 191, text="?", modifiers=8)
            deadline = time.monotonic() + 60
            while len([n for n in os.listdir(downloads) if n.endswith(".png")]) < 2:
                self.assertLess(time.monotonic(), deadline, os.listdir(downloads))
                time.sleep(0.1)
            time.sleep(0.2)
            names = sorted(os.listdir(downloads))
            number = round(self.state()["seconds"] * 70.086)
            self.assertEqual(names, ["cobaltrune-%06d-4x3.png" % number,
                                     "cobaltrune-%06d.png" % number])
            with open(os.path.join(downloads, names[1]), "rb") as f:
                self.assertEqual(read_png(f.read()), frame)
            with open(os.path.join(downloads, names[0]), "rb") as f:
                self.assertEqual(read_png(f.read())[:2], (1280, 960))
        self.assertNoConsoleProblems()


def native_frame_at(seconds, sound=("--sound", "gus", "--gus-port", "220")):
    """The first frame of a native run from `seconds` on (its --seek), as (width, height, RGB)."""
    with tempfile.TemporaryDirectory() as out:
        native(*sound, "--seek", "%.3f" % seconds, "--png", out, "--every", "1", "--png-rgb",
               "--time-limit", "%.3f" % (seconds + 0.05))
        first = min(n for n in os.listdir(out) if n.startswith("frame-"))
        with open(os.path.join(out, first), "rb") as f:
            return read_png(f.read())


class SeekTest(PageTest):
    def test_a_link_to_a_moment_opens_paused_on_its_frame(self):
        self.browser.open(self.site.url(sound="none", t="200", scale=1))
        self.browser.wait_for("window.cobaltrune && cobaltrune.framesShown > 0", 60)
        self.assertTrue(self.browser.evaluate("cobaltrune.paused()"))
        self.assertShowsTheCanvas(native_frame_at(200, ("--sound", "none")))
        # The first click plays it, with sound.
        self.browser.click(100, 100)
        self.browser.wait_for("!cobaltrune.paused() && cobaltrune.audioPlayed() > 4410", 30)
        self.assertNoConsoleProblems()

    def test_seeks_back_and_forth_show_the_frames_of_those_moments(self):
        # t= without sound= takes the menus' defaults, GUS at 220h.
        self.browser.open(self.site.url(t="1:00", scale=1))
        self.browser.wait_for("window.cobaltrune && cobaltrune.framesShown > 0", 60)
        for target in (150, 20.5, 280):
            with self.subTest(target=target):
                self.browser.evaluate("cobaltrune.seek(%r)" % target)
                self.browser.wait_for("cobaltrune.seekStartMs < 0", 60)
                self.assertTrue(self.browser.evaluate("cobaltrune.paused()"))
                self.assertShowsTheCanvas(native_frame_at(target))
                self.assertEqual(float(moment(self.browser.evaluate("location.search"))),
                                 round(self.browser.evaluate("cobaltrune.shownSeconds"), 3))
        self.assertNoConsoleProblems()

    def test_the_seek_bar_marks_the_parts_and_jumps_where_it_is_clicked(self):
        # Opened paused, so that each seek shows the frame it found.
        self.browser.open(self.site.url(t="1", **GUS))
        self.browser.wait_for("window.cobaltrune && cobaltrune.framesShown > 0 &&"
                              " cobaltrune.parts().length == 9", 60)
        titles = self.browser.evaluate(
            "[...document.querySelectorAll('#seek .mark')].map(m => m.title)")
        self.assertEqual(len(titles), 9)
        self.assertTrue(titles[2].startswith("Star field ("), titles)
        self.browser.page("Input.dispatchMouseEvent", type="mouseMoved", x=300, y=300)
        x, y, width = self.browser.evaluate(
            "(() => { const r = document.getElementById('seek').getBoundingClientRect();"
            " return [r.x, r.y + r.height / 2, r.width]; })()")
        self.browser.click(x + width / 2, y)
        self.browser.wait_for("cobaltrune.seekStartMs < 0", 60)
        length = self.browser.evaluate("cobaltrune.runLength()")
        # The click lands on a whole pixel.
        self.assertAlmostEqual(self.browser.evaluate("cobaltrune.lastSeekSeconds"), length / 2,
                               delta=max(0.5, 1.5 * length / width))
        # PageDown: the next part's start.
        parts = self.browser.evaluate("cobaltrune.parts()")
        following = min(t for t, _ in parts if t > length / 2 + 2)
        self.browser.press("PageDown", "PageDown", 34)
        self.browser.wait_for("cobaltrune.seekStartMs < 0 && cobaltrune.lastSeekSeconds >= %f"
                              % following, 60)
        self.assertLess(self.browser.evaluate("cobaltrune.lastSeekSeconds"), following + 0.02)
        self.assertNoConsoleProblems()


def native_events(*args):
    """The event log of a native headless run, as a list of dicts."""
    with tempfile.TemporaryDirectory() as out:
        events = os.path.join(out, "events.jsonl")
        native(*args, "--events", events)
        with open(events) as f:
            return [json.loads(line) for line in f]


def built_timeline(key="gus/0"):
    """One of the timelines the build wrote beside the page."""
    with open(os.path.join(ARGS.site, "data", "timelines.json")) as f:
        return json.load(f)[key]


def clock(browser):
    return browser.evaluate("document.getElementById('clock').textContent")


def hint(browser):
    return browser.evaluate("document.getElementById('hint').textContent")


class TimelineTest(PageTest):
    """The bar knows the run's length and its parts from the first picture."""

    def first_picture_timeline(self, **params):
        self.browser.open(self.site.url(**params))
        return self.browser.wait_for("window.cobaltrune && cobaltrune.firstPictureTimeline", 60)

    def test_the_builds_timelines_are_known_at_the_first_picture_and_match_a_scan(self):
        for params, args in (({}, ["sound=gus", "port=220"]),
                             ({"sound": "none", "start": "2"}, ["sound=none", "start=2"])):
            with self.subTest(**params):
                known = self.first_picture_timeline(**(params or GUS))
                scan = self.browser.evaluate("cobaltrune.scan(%s)" % json.dumps(args), timeout=120)
                parts = self.browser.evaluate("cobaltrune.parts()")
                self.assertEqual(known["parts"], len(scan["parts"]))
                self.assertEqual([n for _, n in parts], [n for _, n in scan["parts"]])
                for (t, _), (scanned, name) in zip(parts, scan["parts"]):
                    self.assertAlmostEqual(t, scanned, delta=1e-5, msg=name)
                # The scan looks at every eighth frame for a still picture.
                self.assertAlmostEqual(known["length"], scan["end"], delta=8 / 70.086)
                self.assertRegex(clock(self.browser), r"^0:0\d / 4:59  Intro$" if not params else
                                 r"^0:0\d / 3:51  Star field$")
        self.assertNoConsoleProblems()

    def test_another_machine_is_named_in_the_bar_and_its_parts_come_from_a_scan(self):
        self.browser.open(self.site.url(machine="386sx-16", start="3", **GUS))
        self.browser.wait_for("window.cobaltrune && cobaltrune.framesShown > 0", 60)
        self.assertEqual(self.browser.evaluate("document.getElementById('machine').textContent"),
                         "386SX-16, 16-bit ISA VGA")
        want = [e for e in native_events("--machine", "386sx-16", "--sound", "gus", "--gus-port",
                                         "220", "3") if e["event"] == "part_begin"]
        self.browser.wait_for("cobaltrune.parts().length >= %d" % len(want), 120)
        parts = self.browser.evaluate("cobaltrune.parts()")
        self.assertEqual([n for _, n in parts], [e["name"] for e in want])
        for (t, _), e in zip(parts, want):
            self.assertAlmostEqual(t, e["t"], delta=1e-5, msg=e["name"])
        self.assertNoConsoleProblems()

    def test_another_machines_bar_gains_each_part_mark_as_the_scan_learns_it(self):
        # Every change of the bar's marks is noted with their titles and the
        # run's length the page knew then (0 while the scan goes on).
        script = self.browser.page("Page.addScriptToEvaluateOnNewDocument", source=(
            "window.markChanges = [];"
            "document.addEventListener('DOMContentLoaded', () => {"
            " const marks = document.getElementById('seek-marks');"
            " new MutationObserver(() => markChanges.push(["
            "  [...marks.querySelectorAll('.mark')].map(m => m.title.replace(/ \\(.*/, '')),"
            "  cobaltrune.runLength()])).observe(marks, {childList: true}); });"))
        try:
            self.browser.open(self.site.url(machine="386sx-16", **GUS))
            self.browser.wait_for("window.cobaltrune && cobaltrune.runLength() > 0", 120)
        finally:
            self.browser.page("Page.removeScriptToEvaluateOnNewDocument",
                              identifier=script["identifier"])
        self.browser.page("Input.dispatchMouseEvent", type="mouseMoved", x=300, y=300)
        self.browser.wait_for("document.getElementById('bar').classList.contains('shown')", 30)
        changes = self.browser.evaluate("markChanges")
        final = self.browser.evaluate(
            "[...document.querySelectorAll('#seek .mark')].map(m => m.title.replace(/ \\(.*/, ''))")
        learning = [titles for titles, length in changes if length == 0]
        # The marks came one by one while the scan went on, each a part the
        # finished scan has in the same place: every list seen is a prefix of
        # the last, and the lists grew to all of it before the scan's end.
        self.assertGreater(len({len(t) for t in learning}), 2, changes)
        for titles in learning:
            self.assertEqual(titles, final[:len(titles)], changes)
        self.assertEqual(learning[-1], final, changes)
        scan = self.browser.evaluate("cobaltrune.scan(%s)" % json.dumps(
            ["machine=386sx-16", "sound=gus", "port=220"]), timeout=120)
        parts = self.browser.evaluate("cobaltrune.parts()")
        self.assertEqual([n for _, n in parts], [n for _, n in scan["parts"]])
        for (t, _), (scanned, name) in zip(parts, scan["parts"]):
            self.assertAlmostEqual(t, scanned, delta=1e-5, msg=name)
        self.assertEqual(len(final), len(scan["parts"]))
        self.assertAlmostEqual(self.browser.evaluate("cobaltrune.runLength()"), scan["end"],
                               delta=1e-5)
        self.assertNoConsoleProblems()

    def test_the_menus_answered_in_the_page_get_the_timeline_shifted_by_the_answers(self):
        self.browser.open(self.site.url())
        self.click_choice("2. Gravis UltraSound")
        self.sleep(1)  # the run starts later than at power-on
        self.click_choice("2. 220h")
        known = self.browser.wait_for("window.cobaltrune && cobaltrune.firstPictureTimeline", 60)
        self.assertEqual(known["parts"], 9)
        parts = self.browser.evaluate("cobaltrune.parts()")
        self.assertGreater(parts[0][0], 1)
        built = built_timeline()
        self.assertAlmostEqual(known["length"] - parts[0][0], built["end"] - built["parts"][0][0],
                               delta=0.05)
        # PageDown goes to the next part's start, about where it was foreseen.
        self.browser.press("PageDown", "PageDown", 34)
        self.browser.wait_for("cobaltrune.seekStartMs < 0 && cobaltrune.lastSeekSeconds > 10", 60)
        self.assertAlmostEqual(self.browser.evaluate("cobaltrune.lastSeekSeconds"), parts[1][0],
                               delta=0.05)
        self.assertNoConsoleProblems()

    def test_another_machine_or_scripted_keys_with_the_menus_answered_in_the_page_are_scanned(self):
        # The run is later by the time the menus took; the scan beside it
        # foresees the rest, the scripted key at the page's run's moment.
        for params in ({"machine": "pentium-90"}, {"keys": "100:space"}):
            with self.subTest(**params):
                self.browser.open(self.site.url(**params))
                self.click_choice("2. Gravis UltraSound")
                self.sleep(1)
                self.click_choice("2. 220h")
                length = self.browser.wait_for("cobaltrune.runLength()", 120)
                parts = self.browser.evaluate("cobaltrune.parts()")
                scan = "cobaltrune.scan(%s)"
                machine = ["machine=" + params["machine"]] if "machine" in params else []
                first = self.browser.evaluate(scan % json.dumps(machine + ["defaults"]))
                shift = parts[0][0] - first["parts"][0][0]
                self.assertGreater(shift, 1)
                keys = ["keys=%.6f:space" % (100 - shift)] if "keys" in params else []
                want = self.browser.evaluate(scan % json.dumps(machine + keys + ["defaults"]))
                self.assertAlmostEqual(length, want["end"] + shift, delta=0.02)
                self.assertEqual([n for _, n in parts], [n for _, n in want["parts"]])
                if "keys" in params:
                    # Played on from before the key, the run ends where it was
                    # foreseen, to a frame: the moment of its last picture,
                    # once the sound queued at the end has played out and the
                    # page says the end.
                    self.browser.evaluate("cobaltrune.seek(97)")
                    self.browser.wait_for("cobaltrune.seekStartMs < 0", 60)
                    self.browser.wait_for(
                        "cobaltrune.ended && cobaltrune.exitCode === 0 && document.getElementById"
                        "('hint').textContent.endsWith('Home plays it again.')", 60)
                    self.assertAlmostEqual(self.browser.evaluate("cobaltrune.shownSeconds"),
                                           length, delta=1 / 70)
        self.assertNoConsoleProblems()

    def test_a_key_typed_into_another_machines_run_answered_in_the_page_is_scanned_again(self):
        self.browser.open(self.site.url(machine="386sx-16"))
        self.click_choice("2. Gravis UltraSound")
        self.sleep(1)
        self.click_choice("2. 220h")
        whole = self.browser.wait_for("cobaltrune.runLength()", 120)
        slide_show = self.browser.evaluate("cobaltrune.parts()")[3][0]
        self.browser.evaluate("cobaltrune.seek(%f)" % (slide_show + 2))
        self.browser.wait_for("cobaltrune.seekStartMs < 0 && !cobaltrune.paused()", 60)
        # A space in the slide show ends the demo: the bar forgets the rest
        # and learns the new end from a scan with the key.
        self.browser.press(" ", "Space", 32, text=" ")
        length = self.browser.wait_for(
            "cobaltrune.runLength() > 0 && cobaltrune.runLength() < %f && cobaltrune.runLength()"
            % whole, 60)
        self.assertGreater(length, slide_show + 2)
        # The end screen comes where the new scan foresaw it (the page's run
        # takes the key at its next frame; the scan's keys unshifted would be
        # the second the menus took off).
        shown = self.browser.wait_for(
            "document.getElementById('picture').width == 720 && cobaltrune.shownSeconds", 60)
        self.assertAlmostEqual(shown, length, delta=0.25)
        self.assertEqual([n for _, n in self.browser.evaluate("cobaltrune.parts()")][:4],
                         ["run_doom_plasma", "run_crazy_logo", "run_star_field", "run_cross_fader"])
        self.assertNoConsoleProblems()

    def test_another_address_is_scanned_beside_the_run(self):
        # A space in the slide show ends the demo: a run the build did not foresee.
        want = [e for e in native_events("--sound", "gus", "--gus-port", "220", "--keys",
                                         "100:space") if e["event"] in ("part_begin", "exit")]
        self.first_picture_timeline(keys="100:space", **GUS)
        length = self.browser.wait_for("cobaltrune.runLength()", 30)
        self.assertAlmostEqual(length, want[-1]["t"], delta=0.01)
        self.assertEqual([n for _, n in self.browser.evaluate("cobaltrune.parts()")],
                         [e["name"] for e in want if e["event"] == "part_begin"])
        self.assertRegex(clock(self.browser), r"^0:0\d / 1:40  Intro$")
        self.assertNoConsoleProblems()


class RunEndTest(PageTest):
    """The end: which key goes on, the end screen, and playing it again."""

    def test_the_end_says_which_key_goes_on_and_home_plays_it_again(self):
        self.browser.open(self.site.url(t="4:54", **GUS))
        self.browser.wait_for("window.cobaltrune && cobaltrune.framesShown > 0", 60)
        self.browser.click(100, 100)
        self.browser.wait_for("cobaltrune.keyWait", 30)
        self.assertEqual(hint(self.browser), "Press any key to go on.")
        # Kept waiting, the clock stays at the end and says why, and the bar with
        # the hint stays past the time it hides in.
        self.browser.wait_for("cobaltrune.shownSeconds > %f" % (built_timeline()["end"] + 3), 30)
        self.assertEqual(clock(self.browser), "4:59 / 4:59  Greetings, waiting for a key")
        self.assertTrue(self.browser.evaluate(
            "document.getElementById('bar').classList.contains('shown')"))
        self.assertEqual(hint(self.browser), "Press any key to go on.")
        self.browser.press(" ", "Space", 32, text=" ")
        self.browser.wait_for("cobaltrune.exitCode === 0 && cobaltrune.ended", 30)
        self.assertIn("Thanx for watching Cobaltrune...", screen_lines(self.browser))
        self.browser.wait_for("document.getElementById('hint').textContent"
                              " == 'The end. Home plays it again.'", 10)
        self.assertEqual(clock(self.browser), "4:59 / 4:59  End screen")
        # A seek on from the end stays on the end screen.
        self.browser.press("]", "BracketRight", 221, text="]")
        self.sleep(0.5)
        self.assertTrue(self.browser.evaluate("cobaltrune.ended && cobaltrune.seekStartMs < 0"))
        self.assertEqual(clock(self.browser), "4:59 / 4:59  End screen")
        # The bar and the player's keys still work: PageUp goes to the greetings.
        self.browser.press("PageUp", "PageUp", 33)
        self.browser.wait_for("cobaltrune.seekStartMs < 0 && !cobaltrune.ended", 60)
        self.assertAlmostEqual(self.browser.evaluate("cobaltrune.lastSeekSeconds"), 237.3, delta=0.1)
        self.assertEqual(clock(self.browser)[-9:], "Greetings")
        self.browser.press("Home", "Home", 36)
        self.browser.wait_for("cobaltrune.seekStartMs < 0 && cobaltrune.shownSeconds > 2 &&"
                              " cobaltrune.shownSeconds < 20", 60)
        played = self.browser.evaluate("cobaltrune.audioPlayed()")
        self.browser.wait_for("cobaltrune.audioPlayed() > %d" % (played + 22050), 30)
        self.assertRegex(clock(self.browser), r"^0:0\d / 4:59  Intro$")
        self.assertNoConsoleProblems()

    def test_a_moment_beyond_the_end_opens_at_the_end_with_a_note(self):
        end = built_timeline()["end"]
        space_end = native_events("--sound", "gus", "--gus-port", "220", "--keys",
                                  "100:space")[-1]["t"]
        click = " Click to play."
        for params, end, note, then in (
                ({"t": "9999"}, end, "The run ends at 4:59: t=9999 opens at its end.", click),
                ({"t": "999999999"}, end, "The run ends at 4:59: t=999999999 opens at its end.",
                 click),
                # Not in the build's timelines: the scan finds the end (the
                # end screen, reached before the end was known).
                ({"t": "1000", "keys": "100:space"}, space_end,
                 "The run ends at 1:40: t=1000 opens at its end.", " Home plays it again."),
                # Another machine's end, from the scan (the page's run got
                # there first on its way to t=).
                ({"t": "9999", "machine": "386sx-16"}, None,
                 "The run ends at 12:47: t=9999 opens at its end.", click)):
            with self.subTest(**params):
                self.browser.open(self.site.url(**params, **GUS))
                self.browser.wait_for("window.cobaltrune && cobaltrune.note && "
                                      "cobaltrune.framesShown > 0 && cobaltrune.seekStartMs < 0", 30)
                self.browser.wait_for("document.getElementById('hint').textContent == %s"
                                      % json.dumps(note + then), 30)
                end = end or self.browser.evaluate("cobaltrune.runLength()")
                self.assertLessEqual(self.browser.evaluate("cobaltrune.shownSeconds"), end + 0.01)
                self.assertGreater(self.browser.evaluate("cobaltrune.shownSeconds"), end - 0.1)
                if self.browser.evaluate("cobaltrune.ended"):
                    # A click on the ended run starts the sound; the end's
                    # note stays.
                    self.browser.click(100, 100)
                    self.browser.wait_for("cobaltrune.audioState == 'running'", 30)
                    self.sleep(0.3)
                    self.assertEqual(hint(self.browser), note + then)
        # Played from there, the run waits for its last key: said with the
        # first frames played (the run's moment when the hint came), and the
        # clock stays at the run's length and says so.
        self.browser.evaluate(
            "(() => { const h = document.getElementById('hint');"
            " const o = new MutationObserver(() => {"
            "  if (h.textContent !== 'Press any key to go on.') return;"
            "  o.disconnect(); window.keyWaitSaidAt = cobaltrune.shownSeconds; });"
            " o.observe(h, {childList: true, characterData: true, subtree: true}); })()")
        self.browser.click(100, 100)
        said = self.browser.wait_for("window.keyWaitSaidAt", 30)
        self.assertLess(said, end + 1)
        self.browser.wait_for("cobaltrune.keyWait", 30)
        self.assertEqual(hint(self.browser), "Press any key to go on.")
        self.assertEqual(clock(self.browser), "12:47 / 12:47  Greetings, waiting for a key")
        # The key goes on to the end screen, and the hint no longer says it.
        self.browser.press(" ", "Space", 32, text=" ")
        self.browser.wait_for("cobaltrune.exitCode === 0 && cobaltrune.ended", 30)
        self.assertIn("Thanx for watching Cobaltrune...", screen_lines(self.browser))
        self.browser.wait_for("document.getElementById('hint').textContent == 'The run ends at"
                              " 12:47: t=9999 opens at its end. Home plays it again.'", 30)
        self.assertNoConsoleProblems()

    def test_a_long_seek_shows_its_progress(self):
        self.browser.open(self.site.url(t="10", **GUS))
        self.browser.wait_for("window.cobaltrune && cobaltrune.framesShown > 0", 60)
        # A slow computer: the seek takes seconds.
        self.browser.page("Emulation.setCPUThrottlingRate", rate=30)
        try:
            self.browser.evaluate("cobaltrune.seek(280)")
            shown = self.browser.wait_for(
                "document.getElementById('hint').textContent.startsWith('Seeking to 4:40: ') &&"
                " document.getElementById('hint').textContent", 60)
            self.assertRegex(shown, r"^Seeking to 4:40: \d+ %$")
        finally:
            self.browser.page("Emulation.setCPUThrottlingRate", rate=1)
        self.browser.wait_for("cobaltrune.seekStartMs < 0", 120)
        self.assertEqual(hint(self.browser), "Click to play from 4:40.")
        self.assertNoConsoleProblems()


class SoundFailureTest(PageTest):
    def test_sound_that_does_not_start_is_named_and_the_run_plays_on_by_the_clock(self):
        # An audio output that never starts, as in some headless browsers.
        self.browser.page("Page.addScriptToEvaluateOnNewDocument", source=(
            "AudioContext.prototype.resume = function () { return new Promise(() => {}); };"))
        self.browser.open(self.site.url(start=1, **GUS))
        self.browser.wait_for("window.cobaltrune && cobaltrune.framesShown > 0", 60)
        self.browser.click(100, 100)
        self.browser.wait_for("cobaltrune.audioState == 'failed'", 60)
        self.assertEqual(hint(self.browser), "No sound: the browser's audio output did not"
                         " start. The demo plays on without it.")
        self.assertClockFollowsThePage(self.browser)
        self.assertNoConsoleProblems()


class AudioTransferTest(PageTest):
    """The sound's way to the audio output: a ring in shared memory when the page is
    cross-origin isolated, messages when it is not."""

    # Each case: frames the ring holds, the counts it starts from, the steps
    # and what each gives. ("write", n) writes the next n frames of a count 1,
    # 2, 3... (the right channel the negative) and gives the frames taken;
    # ("read", n) reads into buffers of n frames and gives the left channel's
    # values; ("drop",) drops what is written so far.
    RING_CASES = (
        ("in order across the ring's end", 8, 0,
         [("write", 5), ("read", 3), ("write", 5), ("read", 8)],
         [5, [1, 2, 3], 5, [4, 5, 6, 7, 8, 9, 10]]),
        ("a full ring takes what fits", 8, 0,
         [("write", 10), ("read", 8), ("read", 8)],
         [8, [1, 2, 3, 4, 5, 6, 7, 8], []]),
        ("a drop goes on after what was written", 8, 0,
         [("write", 4), ("read", 1), ("drop",), ("write", 2), ("read", 8)],
         [4, [1], None, 2, [5, 6]]),
        ("counts that wrap", 8, 2**32 - 3,
         [("write", 6), ("read", 4), ("drop",), ("write", 3), ("read", 8)],
         [6, [1, 2, 3, 4], None, 3, [7, 8, 9]]),
    )

    def ring_steps(self, frames, start, steps):
        """What each step gave: frames written, or the left channel's values read."""
        return self.browser.evaluate("""(async () => {
            const r = await import("./audio_ring.js");
            const ring = r.audioRing(%d);
            ring.counts.fill(%d);
            let next = 1;
            const out = [];
            for (const [what, n] of %s) {
              if (what === "write") {
                const lr = new Int16Array(2 * n);
                for (let i = 0; i < n; ++i, ++next) [lr[2 * i], lr[2 * i + 1]] = [next, -next];
                out.push(r.ringWrite(ring, lr));
              } else if (what === "read") {
                const left = new Float32Array(n), right = new Float32Array(n);
                const got = r.ringRead(ring, left, right);
                const values = [...left.slice(0, got)].map((v) => Math.round(v * 32768));
                if (right.slice(0, got).some((v, i) => v !== -left[i])) values.push("mixed up");
                out.push(values);
              } else {
                r.ringDrop(ring);
                out.push(null);
              }
            }
            return out;
        })()""" % (frames, start, json.dumps(steps)))

    def test_the_shared_ring_plays_what_is_written_once_in_order(self):
        self.browser.open(self.site.url(**GUS))
        self.browser.wait_for("window.cobaltrune && cobaltrune.framesShown > 0", 60)
        for name, frames, start, steps, want in self.RING_CASES:
            with self.subTest(name):
                self.assertEqual(self.ring_steps(frames, start, steps), want)

    def test_the_sound_plays_on_without_running_dry_by_either_way(self):
        for isolated in (True, False):
            with self.subTest(isolated=isolated):
                site = Site(ARGS.site, isolated=isolated)
                try:
                    self.browser.open(site.url(start=2, **GUS))
                    self.browser.wait_for("window.cobaltrune && cobaltrune.framesShown > 0", 60)
                    self.assertEqual(self.browser.evaluate("self.crossOriginIsolated"), isolated)
                    self.browser.click(100, 100)
                    self.browser.wait_for("cobaltrune.audioState == 'running' &&"
                                          " cobaltrune.audioPlayed() > 44100", 30)
                    self.assertPlaysOn(seconds=4)
                    # After a seek the sound of the new moment plays on the same way.
                    self.browser.evaluate("cobaltrune.seek(100)")
                    self.browser.wait_for("cobaltrune.seekStartMs < 0 && cobaltrune.shownSeconds > 101", 60)
                    self.assertPlaysOn(seconds=2)
                    self.assertNoConsoleProblems()
                finally:
                    site.close()

    def assertPlaysOn(self, seconds):
        """Over `seconds`, the output plays at its rate, the picture follows it, and it
        is seldom silent for want of sound. The bounds are loose, as the tests share
        a machine that may be busy (a page held up for a second is no fault); a way
        that loses sound or its counts stalls the clock or leaves the output silent
        most of the time."""
        read = ("JSON.stringify([performance.now(), cobaltrune.audioPlayed(),"
                " cobaltrune.audioStarved(), cobaltrune.shownSeconds])")
        ms0, played0, starved0, shown0 = json.loads(self.browser.evaluate(read))
        self.sleep(seconds)
        ms1, played1, starved1, shown1 = json.loads(self.browser.evaluate(read))
        elapsed = (ms1 - ms0) / 1000
        self.assertAlmostEqual((played1 - played0) / 44100, elapsed, delta=0.5 * elapsed)
        self.assertAlmostEqual(shown1 - shown0, elapsed, delta=0.5 * elapsed)
        self.assertLess((starved1 - starved0) / 44100, 0.3 * elapsed)


class LayoutTest(PageTest):
    def test_the_bar_never_covers_the_picture_or_the_menus_prompt(self):
        box = ("(() => { const r = document.getElementById(%s).getBoundingClientRect();"
               " return [r.left, r.top, r.right, r.bottom]; })()")
        for params in ({}, {"scale": "1"}, {"scale": "2"}):
            with self.subTest(**params):
                self.browser.open(self.site.url(**params))
                self.browser.wait_for("window.cobaltrune && cobaltrune.transcript.endsWith("
                                      "'Choice (1..4) >')", 60)
                self.browser.page("Input.dispatchMouseEvent", type="mouseMoved", x=200, y=150)
                self.browser.wait_for("document.getElementById('bar').classList.contains('shown')", 5)
                picture = self.browser.evaluate(box % "'picture'")
                bar = self.browser.evaluate(box % "'bar'")
                self.assertGreaterEqual(bar[1], picture[3] - 0.5, (picture, bar))
                self.assertAlmostEqual(bar[0], picture[0], delta=0.5)
                if not params:  # the picture and the bar fit the window
                    self.assertGreaterEqual(picture[1], 0)
                    self.assertLessEqual(bar[3], self.browser.evaluate("innerHeight") + 0.5)
        self.assertNoConsoleProblems()

    def test_the_pages_only_globals_are_cobaltrune_and_module(self):
        self.browser.open(self.site.url(**GUS))
        self.browser.wait_for("window.cobaltrune && cobaltrune.framesShown > 0", 60)
        extra = self.browser.evaluate(
            "(() => { const f = document.createElement('iframe'); document.body.appendChild(f);"
            " const base = new Set(Object.getOwnPropertyNames(f.contentWindow)); f.remove();"
            " return Object.getOwnPropertyNames(window).filter(n => !base.has(n)).sort(); })()")
        self.assertEqual(extra, ["Module", "cobaltrune"])


@unittest.skipUnless(find_firefox(), "no firefox-esr on PATH (apt-get install firefox-esr)")
class FirefoxTest(SameFrame, unittest.TestCase):
    """The second browser: still frames, and the end screen of a run played in time."""

    @classmethod
    def setUpClass(cls):
        cls.site = Site(ARGS.site)
        cls.browser = Firefox()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.site.close()

    def shows(self, want):
        width, height, _ = want
        url = self.browser.evaluate("document.getElementById('picture').toDataURL('image/png')")
        self.assertSameFrame(read_png(base64.b64decode(url.split(",", 1)[1])), want)
        self.assertSameFrame(read_png(self.browser.screenshot_png(0, 0, width, height)), want)

    def test_still_frames_match_the_native_frames(self):
        for start, frame in ((3, 2700), (0, 12)):
            with self.subTest(start=start, frame=frame):
                self.browser.open(self.site.url(start=start, stop=frame, scale=1, **GUS))
                self.assertEqual(self.browser.wait_for(END_OF_RUN, 120),
                                 "cobaltrune: frame %d" % frame)
                self.shows(native_frame(start, frame))
        self.assertEqual(self.browser.console_problems(), [])

    def test_a_click_starts_the_sound_or_the_page_says_it_did_not(self):
        # Headless Firefox may have no audio output that starts: within 2 s of
        # the click the page says so and the demo plays on by its own clock.
        self.browser.open(self.site.url(start=1, **GUS))
        self.browser.wait_for("window.cobaltrune && cobaltrune.framesShown > 0", 120)
        self.browser.click(100, 100)
        state = self.browser.wait_for("['running', 'failed'].includes(cobaltrune.audioState) &&"
                                      " cobaltrune.audioState", 60)
        hint = self.browser.evaluate("document.getElementById('hint').textContent")
        self.assertEqual(hint, "" if state == "running" else
                         "No sound: the browser's audio output did not start."
                         " The demo plays on without it.")
        self.assertClockFollowsThePage(self.browser)
        self.assertEqual(self.browser.console_problems(), [])

    def test_the_live_end_screen_is_the_native_end_screen(self):
        self.browser.open(self.site.url(keys="3:esc", scale=1, **GUS))
        self.browser.wait_for("window.cobaltrune && cobaltrune.exitCode === 0", 120)
        self.browser.wait_for("new Promise(r => setTimeout(() => r(true), 1000))", 10)
        self.shows(native_end_screen("--keys", "3:esc"))
        self.assertEqual(self.browser.console_problems(), [])


class BadCaseTest(unittest.TestCase):
    def message(self, script="", query=None, **params):
        """The page's message, in a browser that the script may take a feature from;
        the address's query is given whole (`query`) or by its parameters."""
        site = Site(ARGS.site)
        try:
            with Browser() as b:
                if script:
                    b.page("Page.addScriptToEvaluateOnNewDocument", source=script)
                url = site.url(**params)
                b.open(url + "?" + query if query is not None else url)
                return b.wait_for("document.querySelector('p.message') && "
                                  "[document.querySelector('p.message').textContent,"
                                  " document.title]", 60)
        finally:
            site.close()

    def test_a_browser_without_webassembly_or_web_audio_gets_a_plain_message(self):
        for name, script in (
                ("WebAssembly", "delete window.WebAssembly;"),
                ("Web Audio", "delete window.AudioContext; delete window.webkitAudioContext;")):
            with self.subTest(lacking=name):
                self.assertIn("lacks %s." % name, self.message(script, **GUS)[0])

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

    def test_a_bad_address_is_refused_in_one_sentence(self):
        for query, text in (
                ("sound=gus&port=999", "port 999 is not a GUS port: use 210 to 260"),
                ("sound=adlib", "sound=adlib is not a sound choice: use none or gus"),
                ("sound=none&port=220", "a port goes with sound=gus, not with sound=none"),
                ("keys=5:foo", "keys=5:foo: unknown key 'foo'"),
                ("t=soon", "t=soon is not a moment: use seconds (90) or minutes and seconds (1:30)"),
                ("stop=soon", "stop= needs a frame number, e.g. stop=2000"),
                ("sound=gus&foo=1", "foo= is not one of the page's settings: use sound, port,"
                                    " machine, keys, start, t, stop or scale"),
                ("machine=486", "machine=486 is not a machine: use 386sx-16, 486dx2-66,"
                                " pentium-90"),
                ("start=9", "start=9 is not a start part: use a whole number from 0 to 5"),
                ("start=-1", "start=-1 is not a start part: use a whole number from 0 to 5"),
                ("start=3x", "start=3x is not a start part: use a whole number from 0 to 5"),
                ("scale=0", "scale=0 is not a size: use a whole number from 1 to 16"),
                ("scale=abc", "scale=abc is not a size: use a whole number from 1 to 16"),
                ("t=5&t=6", "t= is given twice")):
            with self.subTest(query=query):
                self.assertEqual(self.message(query=query), [text, "cobaltrune: exit 64"])


class ServerTest(unittest.TestCase):
    """./run.sh --web [PORT]: the page's server."""

    def test_a_taken_port_gives_the_next_free_one_and_its_address(self):
        server = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                              "web_server.py")
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            p = subprocess.Popen([sys.executable, server, ARGS.site, str(port)],
                                 stderr=subprocess.PIPE, text=True)
            try:
                lines = [p.stderr.readline(), p.stderr.readline()]
                served = int(lines[1].split("http://127.0.0.1:")[1].split("/")[0])
                self.assertGreater(served, port)
                self.assertEqual(lines[0], "Port %d is taken; using %d.\n" % (port, served))
                with urllib.request.urlopen("http://127.0.0.1:%d/" % served, timeout=30) as r:
                    self.assertIn(b"<title>Cobaltrune</title>", r.read())
            finally:
                p.terminate()
                _, rest = p.communicate(timeout=30)
        self.assertNotIn("Traceback", rest)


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
