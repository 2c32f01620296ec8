#!/usr/bin/env python3
"""How soon the page's bar shows the parts a scan beside the run finds.

usage: bench/scan_marks.py [--runs N] [SITE [SITE2]]
       (SITE: build/web/site; build the web preset first)

For an address the build's timelines do not hold (another machine, the menus
answered by the address: ?machine=M&sound=gus&port=220), in headless Chromium:
ms from the scan's start (its worker made) to the bar's first mark of a part
the run itself has not reached yet, and to the bar's knowing the run's length
(the scan's end). Medians of N (5) runs for each machine; with two sites
(before and after a change) each run opens both in turn.
"""

import argparse
import os
import statistics
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "web"))
from browser_test import Site  # noqa: E402
from devtools import Browser  # noqa: E402

MACHINES = ("386sx-16", "pentium-90")

# Notes when the scan's worker is made, and each change of the bar's marks
# with how many there are and whether the run's length is known.
WATCH = """
window.scanWatch = {made: -1, changes: []};
const PageWorker = window.Worker;
window.Worker = function (url, options) {
  if (scanWatch.made < 0) scanWatch.made = performance.now();
  return new PageWorker(url, options);
};
document.addEventListener("DOMContentLoaded", () => {
  const marks = document.getElementById("seek-marks");
  new MutationObserver(() => scanWatch.changes.push([performance.now(),
    marks.querySelectorAll(".mark").length, cobaltrune.runLength() > 0]))
    .observe(marks, {childList: true});
});
"""


def one_run(browser, site, machine):
    browser.open("about:blank")
    browser.wait_for("location.href === 'about:blank'", 30)
    browser.open(site.url(machine=machine, sound="gus", port="220"))
    browser.wait_for("window.cobaltrune && cobaltrune.runLength() > 0", 120)
    watch = browser.evaluate("scanWatch")
    made = watch["made"]
    # The run reaches its first part itself; the second mark is the scan's.
    first = min(t for t, count, _ in watch["changes"] if count >= 2)
    end = min(t for t, _, known in watch["changes"] if known)
    return first - made, end - made


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("sites", nargs="*", default=[os.path.join("build", "web", "site")])
    args = parser.parse_args()
    print("load average before: %.1f" % os.getloadavg()[0])
    sites = [Site(folder) for folder in args.sites]
    browser = Browser()
    browser.page("Page.addScriptToEvaluateOnNewDocument", source=WATCH)
    try:
        for machine in MACHINES:
            times = [[] for _ in sites]
            for _ in range(args.runs):
                for i, site in enumerate(sites):
                    times[i].append(one_run(browser, site, machine))
            row = []
            for folder, got in zip(args.sites, times):
                first = statistics.median(t for t, _ in got)
                end = statistics.median(t for _, t in got)
                row.append("%s: first mark %4.0f ms, end %4.0f ms" % (folder, first, end))
            print("%-11s %s" % (machine, "   ".join(row)))
    finally:
        browser.close()
        for site in sites:
            site.close()
    print("load average after: %.1f" % os.getloadavg()[0])


if __name__ == "__main__":
    main()
