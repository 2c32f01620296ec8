#!/usr/bin/env python3
"""Fails, naming them, when tests of a build have no timeout of their own.

Usage: own_timeouts.py CTEST BUILD_DIR

A test without one that hangs would wait for the test presets' default (5
minutes), or CTest's own (25 minutes) without a preset; each test sets a
timeout a few times its usual length instead.
"""
import json
import subprocess
import sys


def main():
    ctest, build = sys.argv[1], sys.argv[2]
    listing = subprocess.run([ctest, "--show-only=json-v1", "--test-dir", build],
                             capture_output=True, text=True, check=True, timeout=60)
    tests = json.loads(listing.stdout)["tests"]
    missing = [
        t["name"] for t in tests
        if not any(p["name"] == "TIMEOUT" and float(p["value"]) > 0
                   for p in t.get("properties", []))
    ]
    if not tests:
        sys.exit(f"{build}: CTest lists no tests")
    if missing:
        sys.exit("tests without a timeout of their own:\n  " + "\n  ".join(missing))


if __name__ == "__main__":
    main()
