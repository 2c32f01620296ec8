#!/usr/bin/env python3
"""The browser page's figures, medians of 5, in headless Chromium and Firefox.

usage: bench/web_figures.py [--runs N] [--browsers chromium,firefox] [SITE [SITE2]]
       (SITE: build/web/site; build the web preset first. Given two sites,
       before and after a change, each figure is measured for both by turns
       in the same browser and printed side by side.)

For each browser (Firefox when firefox-esr is installed):
  first text, first picture  ms from the page's load to its first text screen
                             and first graphics frame on the canvas, the menus
                             answered by the address (sound=gus&port=220), and
                             to the first text of the bare page (menus shown)
  frames presented           pictures drawn on the canvas a second while every
                             frame changes (the star field, 2 to 10 s after the
                             click that starts the sound), and the display's
                             own rate (requestAnimationFrame callbacks a second)
  CPU                        user and system time of all the browser's
                             processes over the same 8 s, in % of one core,
                             with sound and with the sound off (an audio
                             output that never starts: the page plays on by
                             its own clock); and of the floor, a bare page
                             that puts a new 320x200 picture on a canvas of
                             the same size at each animation frame, measured
                             by turns with the page (the page's CPU as a
                             ratio to it)
  note to ear                how far the machine runs ahead of what is seen and
                             heard: the moment of its newest frame less that of
                             the frame on the canvas (drawn when its sound is
                             heard), in s, median of 8 readings in the 2 s
                             after; what a key typed takes to be seen and heard
  seek to 280 s              ms from the seek, asked while playing at 2 s, to
                             the first frame of 280 s on the canvas
  link to 200 s              ms from the load of ?sound=none&t=200 to its frame
  still mode                 seconds to frame 10,000 in still mode
and the site's size, raw and with each file gzip-compressed alone (as a server
would send it), and the load average before and after. The browsers run at
800x600.
"""

import argparse
import gzip
import os
import shutil
import statistics
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "web"))
from bidi import Firefox, find_firefox  # noqa: E402
from browser_test import Site  # noqa: E402
from devtools import Browser, DevToolsError  # noqa: E402

GUS = {"sound": "gus", "port": "220"}
MEASURE_S = 8

# The floor: what any page showing a 320x200 picture at the display's rate
# costs. The canvas is laid out as the page lays out its picture (4:3, as
# large as the window allows above a bar of 5.4rem); eight pictures of noise,
# one after another.
FLOOR_PAGE = """<!doctype html><meta charset="utf-8"><title>floor</title>
<style>html, body { margin: 0; height: 100%; background: #000; }
body { display: flex; align-items: center; justify-content: center; }
canvas { width: min(100vw, (100vh - 5.4rem) * 4 / 3); aspect-ratio: 4 / 3;
  image-rendering: pixelated; }</style>
<canvas width="320" height="200"></canvas>
<script>
const c = document.querySelector("canvas").getContext("2d");
const pictures = [];
for (let i = 0; i < 8; ++i) {
  const p = c.createImageData(320, 200);
  for (let j = 0; j < p.data.length; ++j) p.data[j] = (j & 3) == 3 ? 255 : Math.random() * 256;
  pictures.push(p);
}
let n = 0;
window.framesShown = 0;
function frame() { c.putImageData(pictures[n++ & 7], 0, 0); ++framesShown; requestAnimationFrame(frame); }
requestAnimationFrame(frame);
</script>
"""


def site_size(folder):
    raw = packed = 0
    for root, _, files in os.walk(folder):
        for name in files:
            with open(os.path.join(root, name), "rb") as f:
                data = f.read()
            raw += len(data)
            packed += len(gzip.compress(data, 9))
    return raw, packed


def process_tree(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(parent, []).append(int(entry))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo += children.get(pid, [])
    return found


def cpu_seconds(root):
    """User and system time so far of a process and all its descendants."""
    ticks = 0
    for pid in process_tree(root):
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        ticks += int(fields[11]) + int(fields[12])
    return ticks / os.sysconf("SC_CLK_TCK")


class Chromium:
    name = "Chromium"

    def __init__(self):
        self.b = Browser()
        self.pid = self.b.proc.pid

    def open(self, url):
        # Through a blank page, so that the same address loads afresh.
        self.b.open("about:blank")
        self.b.wait_for("location.href === 'about:blank'", 30)
        self.b.open(url)

    def evaluate(self, expression):
        return self.b.evaluate(expression)

    def wait_for(self, expression, timeout=120):
        try:
            return self.b.wait_for(expression, timeout)
        except DevToolsError as e:
            raise TimeoutError(str(e)) from e

    def click(self, x, y):
        self.b.click(x, y)

    def run_on_load(self, script):
        """The script runs first on every page loaded; returns its undo."""
        identifier = self.b.page("Page.addScriptToEvaluateOnNewDocument", source=script)["identifier"]
        return lambda: self.b.page("Page.removeScriptToEvaluateOnNewDocument", identifier=identifier)

    def close(self):
        self.b.close()


class FirefoxBrowser:
    name = "Firefox"

    def __init__(self):
        self.b = Firefox()
        self.pid = self.b.proc.pid

    def open(self, url):
        # Through a blank page, so that the same address loads afresh.
        self.b.open("about:blank")
        self.b.wait_for("location.href === 'about:blank'", 30)
        self.b.open(url)

    def evaluate(self, expression):
        return self.b.evaluate(expression)

    def wait_for(self, expression, timeout=120):
        return self.b.wait_for(expression, timeout)

    def click(self, x, y):
        self.b.click(x, y)

    def run_on_load(self, script):
        """The script runs first on every page loaded; returns its undo."""
        identifier = self.b.call("script.addPreloadScript",
                                 functionDeclaration="() => { %s }" % script)["script"]
        return lambda: self.b.call("script.removePreloadScript", script=identifier)

    def close(self):
        self.b.close()


def first_times(browser, site, run):
    browser.open(site.url(**GUS))
    text, picture = browser.wait_for(
        "window.cobaltrune && cobaltrune.firstPictureMs >= 0 && "
        "[cobaltrune.firstTextMs, cobaltrune.firstPictureMs]")
    browser.open(site.url())
    bare = browser.wait_for("window.cobaltrune && cobaltrune.firstTextMs >= 0 && "
                            "cobaltrune.firstTextMs")
    return text, picture, bare


# An audio output that never starts: the page gives it up after 2 s and
# plays on by its own clock.
NO_SOUND = "AudioContext.prototype.resume = function () { return new Promise(() => {}); };"


def playing(browser, site, sound_on):
    """Frames presented a second, the display's rate, the CPU, the sound starved and
    the note-to-ear delay while every frame changes, and whether the sound played."""
    browser.open(site.url(start=2, **GUS))
    browser.wait_for("window.cobaltrune && cobaltrune.framesShown > 0")
    browser.click(100, 100)
    if sound_on:
        try:
            browser.wait_for("cobaltrune.audioState == 'running' && cobaltrune.shownSeconds > 2", 5)
            sound = True
        except TimeoutError:
            sound = False  # no audio device for the browser: measured silent
    else:
        browser.wait_for("cobaltrune.audioState == 'failed'")
        sound = False
    browser.wait_for("cobaltrune.shownSeconds > 2")
    delay = "Module._cobalt_position() - cobaltrune.shownSeconds"
    shown0, cpu0, t0 = browser.evaluate("cobaltrune.framesShown"), cpu_seconds(browser.pid), \
        time.monotonic()
    time.sleep(MEASURE_S)
    shown1, cpu1, t1 = browser.evaluate("cobaltrune.framesShown"), cpu_seconds(browser.pid), \
        time.monotonic()
    delays = []
    for _ in range(8):
        delays.append(browser.evaluate(delay))
        time.sleep(0.25)
    display = browser.evaluate(
        "new Promise(r => { let n = 0; const s = performance.now(); function f() {"
        " if (++n < 61) requestAnimationFrame(f); else r(60000 / (performance.now() - s)); }"
        " requestAnimationFrame(f); })")
    starved = browser.evaluate("cobaltrune.audioStarved()")
    return ((shown1 - shown0) / (t1 - t0), display, 100 * (cpu1 - cpu0) / (t1 - t0), starved,
            statistics.median(delays), sound)


def floor(browser, floor_site):
    """The floor's CPU, in % of a core, over the same time as the page's."""
    browser.open(floor_site.url().replace("index.html", "floor.html"))
    browser.wait_for("window.framesShown > 60")
    cpu0, t0 = cpu_seconds(browser.pid), time.monotonic()
    time.sleep(MEASURE_S)
    cpu1, t1 = cpu_seconds(browser.pid), time.monotonic()
    return 100 * (cpu1 - cpu0) / (t1 - t0)


def seek_280(browser, site, run):
    browser.open(site.url(**GUS))
    browser.wait_for("window.cobaltrune && cobaltrune.shownSeconds > 2")
    browser.evaluate("cobaltrune.seek(280)")
    return browser.wait_for("cobaltrune.seekStartMs < 0 && cobaltrune.lastSeekSeconds >= 280 && "
                            "cobaltrune.lastSeekMs")


def link_200(browser, site, run):
    """A link to 200 s, silent: ms to its frame on the canvas."""
    browser.open(site.url(sound="none", t="200", scale=1))
    return browser.wait_for("window.cobaltrune && cobaltrune.firstPictureMs >= 0 && "
                            "cobaltrune.firstPictureMs")


def still(browser, site, run):
    browser.open(site.url(stop=10000, scale=1, **GUS))
    return browser.wait_for("window.cobaltrune && cobaltrune.endMs >= 0 && "
                            "document.title == 'cobaltrune: frame 10000' && cobaltrune.endMs") / 1000


def line(label, columns, unit, digits=0):
    """One figure: for each site its median and the runs' values."""
    form = "%." + str(digits) + "f"
    cells = []
    for values in columns:
        known = [v for v in values if v is not None]
        if not known:
            cells.append("-")
            continue
        cells.append("%s %s (%s)" % (form % statistics.median(known), unit,
                                     ", ".join(form % v for v in known)))
    print("  %-28s %s" % (label, "   |   ".join(cells)))


def by_turns(sites, runs, measure_one):
    """measure_one(site, run) for each run and site in turn: one list a site."""
    columns = [[] for _ in sites]
    for i in range(runs):
        for column, site in zip(columns, sites):
            column.append(measure_one(site, i))
    return columns


def measure(make, sites, floor_site, runs):
    browser = make()
    try:
        print("%s:%s" % (browser.name, "  before | after" if len(sites) > 1 else ""))
        first = by_turns(sites, runs, lambda site, i: first_times(browser, site, i))
        line("first text", [[t for t, _, _ in c] for c in first], "ms")
        line("first picture", [[p for _, p, _ in c] for c in first], "ms")
        line("first text, menus shown", [[b for _, _, b in c] for c in first], "ms")
        # The page with sound and without, and the floor, by turns, so that a
        # change of load meets them all.
        play = {True: [[] for _ in sites], False: [[] for _ in sites]}
        floors = []
        for i in range(runs):
            for on in (True, False):
                undo = None if on else browser.run_on_load(NO_SOUND)
                try:
                    for column, site in zip(play[on], sites):
                        column.append(playing(browser, site, on))
                finally:
                    if undo:
                        undo()
            floors.append(floor(browser, floor_site))
        on, off = play[True], play[False]
        line("frames presented", [[p[0] for p in c] for c in on], "a second", 1)
        line("display's rate", [[p[1] for p in c] for c in on], "a second", 1)
        if not all(p[5] for c in on for p in c):
            print("  (its audio did not start: no sound device here; measured silent)")
        line("CPU of the floor", [floors], "% of a core", 1)
        for label, columns in (("with sound", on), ("sound off", off)):
            line("CPU, " + label, [[p[2] for p in c] for c in columns], "% of a core", 1)
            print("  %-28s %s" % ("CPU, %s / floor" % label, "   |   ".join(
                "%.2f (medians)" % (statistics.median([p[2] for p in c]) / statistics.median(floors))
                for c in columns)))
        line("sound starved", [[p[3] / 44.1 for p in c] for c in on], "ms", 0)
        line("note to ear", [[p[4] for p in c] for c in on], "s", 3)
        line("seek to 280 s", by_turns(sites, runs, lambda site, i: seek_280(browser, site, i)), "ms")
        line("link to 200 s, first frame",
             by_turns(sites, runs, lambda site, i: link_200(browser, site, i)), "ms")
        line("still mode to frame 10,000",
             by_turns(sites, runs, lambda site, i: still(browser, site, i)), "s", 2)
    finally:
        browser.close()


def load_average():
    return "load average %.1f on %d cores" % (os.getloadavg()[0], os.cpu_count())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("site", nargs="?", default=os.path.join(here, "..", "build", "web", "site"))
    parser.add_argument("site2", nargs="?", help="a second site, measured beside the first")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--browsers", default="chromium,firefox")
    args = parser.parse_args()
    folders = [args.site] + ([args.site2] if args.site2 else [])
    for folder in folders:
        raw, packed = site_size(folder)
        print("site %s: %.2f MB, %.2f MB gzip-compressed" % (folder, raw / 1e6, packed / 1e6))
    print(load_average())
    sites = [Site(folder) for folder in folders]
    floor_dir = tempfile.mkdtemp(prefix="cobalt-floor-")
    with open(os.path.join(floor_dir, "floor.html"), "w") as f:
        f.write(FLOOR_PAGE)
    floor_site = Site(floor_dir)
    try:
        for name in args.browsers.split(","):
            if name == "chromium":
                measure(Chromium, sites, floor_site, args.runs)
            elif name == "firefox":
                if find_firefox():
                    measure(FirefoxBrowser, sites, floor_site, args.runs)
                else:
                    print("Firefox: not installed (apt-get install firefox-esr)")
    finally:
        print(load_average())
        for site in sites:
            site.close()
        floor_site.close()
        shutil.rmtree(floor_dir, ignore_errors=True)


if __name__ == "__main__":
    main()
