"""The run report's page in headless Chromium: it loads from the disk with
every picture, logs no error, its screenshot is a page, not a blank, and a
click on a picture plays the run's video from that picture's moment.

usage: report_browser_test.py PROGRAM
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web"))
from devtools import Browser  # noqa: E402

PROGRAM = None


class ReportPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="cobalt-report-")
        out = cls.folder.name
        # Start part 5 with a time limit: the credits and the start of the
        # greetings, with the sound and its pictures.
        subprocess.run(
            [PROGRAM, "--headless", "--sound", "gus", "--gus-port", "220", "--time-limit", "90",
             "--report", out, "--wav", os.path.join(out, "sound.wav"), "5"],
            check=False, timeout=300, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.page = os.path.join(out, "index.html")
        # The same with its video, where ffmpeg is installed.
        cls.video_page = None
        if shutil.which("ffmpeg"):
            with_video = os.path.join(out, "with-video")
            subprocess.run(
                [PROGRAM, "--headless", "--sound", "gus", "--gus-port", "220", "--time-limit",
                 "30", "--report", with_video, "--video", os.path.join(out, "run.mp4"),
                 "5"],
                check=False, timeout=300, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            cls.video_page = os.path.join(with_video, "index.html")

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_page_loads_without_errors_and_shows_itself(self):
        self.assertTrue(os.path.isfile(self.page))
        with Browser(width=1200, height=900) as b:
            b.open("file://" + self.page)
            b.wait_for("document.readyState === 'complete'", 30)
            # Every picture decoded, the spectrogram inside the timeline too.
            broken = b.evaluate(
                "[...document.images].filter(i => !i.complete || i.naturalWidth === 0)"
                ".map(i => i.src)")
            self.assertEqual(broken, [])
            self.assertGreaterEqual(b.evaluate("document.images.length"), 10)
            self.assertEqual(b.evaluate("document.scripts.length"), 0)
            spectrogram = b.evaluate(
                "new Promise(done => { const i = new Image(); i.onload = () => done(i.width);"
                " i.onerror = () => done(0);"
                " i.src = document.querySelector('svg image').getAttribute('href'); })")
            self.assertEqual(spectrogram, 1000)
            self.assertEqual(b.console_problems(), [])
            width, height, rgb = b.screenshot_rgb(0, 0, 1200, 900)
            # Not blank: many colours, and the timeline's dark spectrogram.
            colours = {rgb[i:i + 3] for i in range(0, len(rgb), 3 * 7)}
            self.assertGreater(len(colours), 200)
            dark = sum(1 for i in range(0, len(rgb), 3 * 7) if max(rgb[i:i + 3]) < 60)
            self.assertGreater(dark, width * height // 7 // 200)

    def test_a_click_on_a_picture_plays_the_video_from_its_moment(self):
        if not self.video_page:
            self.skipTest("no ffmpeg")
        with Browser(width=1200, height=900) as b:
            b.open("file://" + self.video_page)
            b.wait_for("document.readyState === 'complete'", 30)
            # The picture of 10 s, brought into view and clicked.
            box = b.evaluate(
                "(() => { const i = [...document.querySelectorAll('figure img')]"
                ".find(i => i.src.endsWith('at-0010s.png'));"
                " i.scrollIntoView({block: 'center'}); const r = i.getBoundingClientRect();"
                " return {x: r.x + r.width / 2, y: r.y + r.height / 2,"
                " t: parseFloat(i.closest('a').getAttribute('href').slice(3)),"
                " w: r.width, h: r.height, natural: [i.naturalWidth, i.naturalHeight]}; })()")
            self.assertGreaterEqual(box["t"], 10)
            self.assertLess(box["t"], 15)
            # The demo's own size, shown at 4:3.
            self.assertEqual(box["natural"], [320, 200])
            self.assertEqual((box["w"], box["h"]), (320, 240))
            b.click(box["x"], box["y"])
            played = b.wait_for(
                "(() => { const v = document.getElementById('run');"
                " return !v.paused && v.currentTime > 0 ? v.currentTime : 0; })()", 30)
            self.assertGreaterEqual(played, box["t"] - 0.05)
            self.assertLess(played, box["t"] + 5)
            # The player is in view, and the address names the moment.
            self.assertTrue(b.evaluate(
                "(() => { const r = document.getElementById('run').getBoundingClientRect();"
                " return r.top >= 0 && r.bottom <= innerHeight; })()"))
            self.assertEqual(b.evaluate("location.hash"), "#t=%.2f" % box["t"])
            self.assertEqual(b.console_problems(), [])

if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main()
