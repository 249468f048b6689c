#!/usr/bin/env python3
"""Runs scripts in headless Chromium and prints the JSON they report.

    chromium_run.py [--size WxH] [--asset FILE ...] SCRIPT.js [SCRIPT.js ...]

The scripts are inlined, in order, into one page served from a fresh temporary folder (assets
are copied beside it, so a script can load them by their base name). A script reports by calling
`__done(value)` once, possibly later from a promise; the value is printed as JSON on stdout.
The page holds one canvas, `__canvas`, of the given size (default 64x64).
Exits 1 with Chromium's log on stderr when nothing is reported.
"""
import argparse
import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

CHROMIUM = os.environ.get("CHROMIUM", "/usr/bin/chromium")
FLAGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--enable-unsafe-swiftshader", "--allow-file-access-from-files",
]

PAGE = """<!doctype html>
<html><head><meta charset="utf-8"></head><body>
<canvas id="canvas" width="{w}" height="{h}"></canvas>
<pre id="result"></pre>
<script>
var __canvas = document.getElementById('canvas');
function __done(value) {{
  document.getElementById('result').textContent = JSON.stringify(value);
}}
window.addEventListener('error', function (e) {{
  __done({{error: String(e.message)}});
}});
</script>
{scripts}
</body></html>
"""


def build_page(folder, scripts, assets, width, height):
    for asset in assets:
        shutil.copy(asset, folder)
    blocks = []
    for path in scripts:
        with open(path, encoding="utf-8") as f:
            source = f.read()
        # A literal "</script>" inside a script would end the block early.
        blocks.append("<script>\n%s\n</script>" % source.replace("</script", "<\\/script"))
    page = os.path.join(folder, "page.html")
    with open(page, "w", encoding="utf-8") as f:
        f.write(PAGE.format(w=width, h=height, scripts="\n".join(blocks)))
    return page


def run(page, folder, timeout):
    profile = os.path.join(folder, "profile")
    command = [CHROMIUM, *FLAGS, "--user-data-dir=" + profile,
               "--virtual-time-budget=10000", "--dump-dom", "file://" + page]
    done = subprocess.run(command, capture_output=True, text=True, timeout=timeout)
    match = re.search(r'<pre id="result">(.*?)</pre>', done.stdout, re.S)
    if not match or not match.group(1):
        sys.stderr.write(done.stderr)
        return None
    return json.loads(html.unescape(match.group(1)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", default="64x64")
    parser.add_argument("--asset", action="append", default=[])
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("scripts", nargs="+")
    args = parser.parse_args()
    width, height = (int(v) for v in args.size.split("x"))
    with tempfile.TemporaryDirectory(prefix="velamo-chromium-") as folder:
        page = build_page(folder, args.scripts, args.asset, width, height)
        result = run(page, folder, args.timeout)
    if result is None:
        print("chromium_run: the page reported nothing", file=sys.stderr)
        return 1
    json.dump(result, sys.stdout)
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
