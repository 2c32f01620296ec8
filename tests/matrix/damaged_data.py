#!/usr/bin/env python3
"""Runs the whole demo from start part 0 on one damaged data file, four ways:
the file missing, cut to half its bytes, replaced by as many random bytes,
and a folder in its place. Every case must end cleanly: the demo's own fatal
error (exit 255) with a line on standard error that names the file and the
reason, or a normal run to the end (exit 0), with no sanitizer report and no
hang. A missing file or a folder must give the fatal error.

usage: damaged_data.py PROGRAM DATA_DIR FILE WORK_DIR
Prints one line per case: file, case, exit code, outcome."""
import os
import random
import shutil
import subprocess
import sys
import tempfile

CASES = ("missing", "half", "random", "folder")
SANITIZER_MARKS = ("AddressSanitizer", "LeakSanitizer", "runtime error:")
WALL_LIMIT_S = 600


def lay_out(data, name, case, folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for entry in sorted(os.listdir(data)):
        if entry.startswith("zt.") and len(entry) == 6 and entry != name:
            shutil.copyfile(os.path.join(data, entry), os.path.join(folder, entry))
    with open(os.path.join(data, name), "rb") as f:
        good = f.read()
    target = os.path.join(folder, name)
    if case == "half":
        with open(target, "wb") as f:
            f.write(good[: len(good) // 2])
    elif case == "random":
        rng = random.Random(name)  # the same bytes on every run
        with open(target, "wb") as f:
            f.write(bytes(rng.getrandbits(8) for _ in range(len(good))))
    elif case == "folder":
        os.makedirs(target)


def run_case(program, data, name, case, work):
    # A folder of this process's own, so that runs side by side (two test
    # runs of one build) never share one.
    folder = os.path.join(tempfile.mkdtemp(prefix=name + "." + case + ".", dir=work), "data")
    lay_out(data, name, case, folder)
    command = [program, "--headless", "--data", folder, "--sound", "gus", "--gus-port", "220",
               "--keys", "330:enter", "--time-limit", "400"]
    try:
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=WALL_LIMIT_S)
    except subprocess.TimeoutExpired:
        return None, "hang", ""
    shutil.rmtree(os.path.dirname(folder), ignore_errors=True)
    out = done.stdout.decode(errors="replace")
    err = done.stderr.decode(errors="replace")
    if any(mark in err for mark in SANITIZER_MARKS):
        return done.returncode, "sanitizer report", err
    if done.returncode == 255 and "-- Fatal Error --" in out:
        # Beside the demo's own message, one line names the file and why.
        if "cobaltrune: " + name + ": " not in err:
            return 255, "error without the file's name", err
        return 255, "clean error", err
    if done.returncode == 0 and case not in ("missing", "folder"):
        return 0, "normal run", err
    return done.returncode, "unexpected end", out[-400:] + err[-400:]


def main():
    program, data, name, work = sys.argv[1:5]
    failed = False
    for case in CASES:
        code, outcome, detail = run_case(program, data, name, case, work)
        reason = [l for l in detail.splitlines() if l.startswith("cobaltrune: " + name + ": ")]
        print(f"{name} {case:8} exit {code} {outcome}" + (f"  ({reason[0][12:]})" if reason else ""))
        if outcome not in ("clean error", "normal run"):
            failed = True
            print(detail, file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
