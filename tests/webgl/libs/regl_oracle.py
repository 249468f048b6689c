#!/usr/bin/env python3
"""The unmodified regl library drawing the scenes of regl_scenes.js in the runtime (over the
stand-in of regl_runtime_adapter.js) and in headless Chromium; the screens and error codes are
compared as the WebGL oracles compare the browser's (oracle.py).

    regl_oracle.py --runner jsb_webgl_test_runner
"""
import argparse
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
HARNESS = os.path.join(HERE, "..", "harness")
REGL = os.path.join(ROOT, "tests", "servers", "webgl-libs", "node_modules", "regl", "dist", "regl.js")
MARK = "JS: REGL-RESULT "

sys.path.insert(0, HARNESS)
from oracle import compare, run_chromium  # noqa: E402


def run_runtime(runner):
    files = [os.path.join(HARNESS, f) for f in ("constants.js", "harness.js", "runtime_adapter.js")]
    files += [os.path.join(HERE, "regl_runtime_adapter.js"), REGL, os.path.join(HERE, "regl_scenes.js"),
              os.path.join(HERE, "regl_runtime_main.js")]
    done = subprocess.run([runner] + files, capture_output=True, text=True, cwd=ROOT)
    lines = [line for line in done.stdout.splitlines() if line.startswith(MARK)]
    if done.returncode != 0 or len(lines) != 1:
        sys.stderr.write(done.stdout[-4000:] + done.stderr[-4000:])
        raise SystemExit("runtime run failed with exit code %d" % done.returncode)
    return json.loads(lines[0][len(MARK):])["results"]


def run_browser():
    return run_chromium([os.path.join(HARNESS, "harness.js"), REGL, os.path.join(HERE, "regl_scenes.js"),
                         os.path.join(HERE, "regl_browser_main.js")])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    args = parser.parse_args()
    if not os.path.exists(REGL):
        raise SystemExit("regl is not installed: run npm ci in tests/servers/webgl-libs")
    ours, theirs = run_runtime(args.runner), run_browser()
    if sorted(ours) != sorted(theirs):
        raise SystemExit("scenes differ: %s against %s" % (sorted(ours), sorted(theirs)))
    failed = False
    for scene in sorted(ours):
        problems = compare(scene, ours[scene], theirs[scene], True)
        for p in problems:
            print("%s [regl]: %s" % (scene, p))
        if not problems:
            print("%s [regl]: %d checks agree" % (scene, len(ours[scene])))
        failed = failed or bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
