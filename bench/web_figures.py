#!/usr/bin/env python3
"""The browser page's figures: size, time to the first picture, still-mode speed.

usage: bench/web_figures.py [SITE]   (default build/web/site; build the web preset first)

Prints the site's gzip-compressed size (each file compressed alone, as a server
would send it), the median time from the page's load to its first text and
first picture in headless Chromium, and to frame 10,000 in still mode.
"""

import gzip
import os
import statistics
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "web"))
from browser_test import Site  # noqa: E402
from devtools import Browser  # noqa: E402

RUNS = 5


def site_size(folder):
    raw = packed = 0
    for root, _, files in os.walk(folder):
        for name in files:
            with open(os.path.join(root, name), "rb") as f:
                data = f.read()
            raw += len(data)
            packed += len(gzip.compress(data, 9))
    return raw, packed


def timings(browser, site, expression, runs, **params):
    values = []
    for i in range(runs):
        browser.open(site.url(run=i, **params))
        values.append(browser.wait_for(expression, 60))
    return values


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build", "web", "site")
    raw, packed = site_size(folder)
    print("site: %.2f MB, %.2f MB gzip-compressed" % (raw / 1e6, packed / 1e6))
    site = Site(folder)
    try:
        with Browser() as b:
            first = timings(b, site, "window.cobaltrune && cobaltrune.firstPictureMs >= 0 && "
                            "[cobaltrune.firstTextMs, cobaltrune.firstPictureMs]",
                            RUNS, sound="gus", port="220")
            still = timings(b, site, "window.cobaltrune && cobaltrune.endMs >= 0 && "
                            "document.title == 'cobaltrune: frame 10000' && cobaltrune.endMs",
                            RUNS, sound="gus", port="220", stop=10000, scale=1)
    finally:
        site.close()
    print("first text: median %.0f ms (%s)" % (
        statistics.median(t for t, _ in first), ", ".join("%.0f" % t for t, _ in first)))
    print("first picture: median %.0f ms (%s)" % (
        statistics.median(p for _, p in first), ", ".join("%.0f" % p for _, p in first)))
    print("still mode to frame 10,000: median %.2f s (%s)" % (
        statistics.median(still) / 1000, ", ".join("%.2f" % (s / 1000) for s in still)))


if __name__ == "__main__":
    main()
