#!/usr/bin/env python3
"""Runs one canvas script in our runtime and in headless Chromium and compares their reports.

    canvas_browser_compare.py RUNNER FONT_FILE SCRIPT.js

RUNNER is jsb_canvas_test_runner (run from the source root with --bundle tests/fixtures); the
browser runs through tests/tools/chromium_run.py with FONT_FILE beside the page. The script
reports {widths, opaque, translucent} (see text_and_colours.js). Checks:
  - every measureText width within 1 px of the browser's;
  - opaque 1 x 1 fillRect colours byte for byte equal;
  - translucent ones: the same alpha, and colour bytes that are the canvas's un-premultiplied
    value of the premultiplied bitmap, min(floor(c * 255 / A), 255), where the browser rounds
    (so it may differ from the browser's by 1).
Exit code 0 when all hold, 1 otherwise (each failure on stderr).
"""
import json
import os
import subprocess
import sys

WIDTH_TOLERANCE = 1.0
REPORT_PREFIX = "JS: REPORT "


def run_ours(runner, script):
    done = subprocess.run([runner, "--bundle", "tests/fixtures", script], capture_output=True, text=True,
                          timeout=120)
    for line in done.stdout.splitlines():
        if line.startswith(REPORT_PREFIX):
            return json.loads(line[len(REPORT_PREFIX):])
    sys.stderr.write(done.stdout + done.stderr)
    raise SystemExit("our runtime reported nothing (exit code %d)" % done.returncode)


def run_browser(script, font_file):
    here = os.path.dirname(os.path.abspath(__file__))
    done = subprocess.run([sys.executable, os.path.join(here, "chromium_run.py"), "--asset", font_file, script],
                          capture_output=True, text=True, timeout=300)
    if done.returncode != 0:
        sys.stderr.write(done.stderr)
        raise SystemExit("the browser reported nothing")
    report = json.loads(done.stdout)
    if "error" in report:
        raise SystemExit("the browser's page failed: %s" % report["error"])
    return report


def compare_widths(ours, browser, failures):
    if len(ours) != len(browser):
        failures.append("width tables differ in length: %d vs %d" % (len(ours), len(browser)))
        return 0.0
    largest = 0.0
    for mine, theirs in zip(ours, browser):
        key = (mine["face"], mine["size"], mine["text"])
        if key != (theirs["face"], theirs["size"], theirs["text"]):
            failures.append("width rows out of step: %r vs %r" % (key, theirs))
            return largest
        difference = abs(mine["width"] - theirs["width"])
        largest = max(largest, difference)
        if difference > WIDTH_TOLERANCE:
            failures.append("measureText %s %gpx %r: ours %.4f, browser %.4f" % (
                key[0], key[1], key[2], mine["width"], theirs["width"]))
    return largest


def canvas_unpremultiplied(premultiplied):
    alpha = premultiplied[3]
    if alpha == 0:
        return list(premultiplied)
    return [min(c * 255 // alpha, 255) for c in premultiplied[:3]] + [alpha]


def compare_colours(ours, browser, failures):
    for mine, theirs in zip(ours["opaque"], browser["opaque"]):
        if mine["rgba"] != theirs["rgba"]:
            failures.append("fillStyle %s: ours %s, browser %s" % (mine["style"], mine["rgba"], theirs["rgba"]))
    for mine, theirs in zip(ours["translucent"], browser["translucent"]):
        style = mine["style"]
        expected = canvas_unpremultiplied(mine["premultiplied"])
        if mine["rgba"] != expected:
            failures.append("fillStyle %s: delivered %s, un-premultiplying %s gives %s" % (
                style, mine["rgba"], mine["premultiplied"], expected))
        if mine["rgba"][3] != theirs["rgba"][3]:
            failures.append("fillStyle %s: alpha %d, browser %d" % (style, mine["rgba"][3], theirs["rgba"][3]))
        if any(abs(a - b) > 1 for a, b in zip(mine["rgba"][:3], theirs["rgba"][:3])):
            failures.append("fillStyle %s: ours %s, browser %s" % (style, mine["rgba"], theirs["rgba"]))
    for part in ("opaque", "translucent"):
        if len(ours[part]) != len(browser[part]):
            failures.append("%s colour lists differ in length" % part)


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    runner, font_file, script = sys.argv[1:]
    ours = run_ours(runner, script)
    browser = run_browser(script, font_file)
    failures = []
    largest = compare_widths(ours["widths"], browser["widths"], failures)
    compare_colours(ours, browser, failures)
    print("%d widths, largest difference %.4f px; %d opaque and %d translucent colours" % (
        len(ours["widths"]), largest, len(ours["opaque"]), len(ours["translucent"])))
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
