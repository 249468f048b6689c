#!/usr/bin/env python3
"""Runs hostile_peer.js in velamo-mobile's WebSocket and in headless Chromium, each against a raw
loopback peer (tests/servers/raw-websocket), and checks that both give the expected results, but
for one known difference: the WebSocket library velamo-mobile uses unmasks a frame the server
masked and does not tell, so such a frame is delivered where Chromium fails the connection.

    compare_with_chromium.py NETWORK_RUNNER
"""
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "../../../../.."))
SERVER = os.path.join(REPO, "tests/servers/raw-websocket/server.py")
CHROMIUM_RUN = os.path.join(REPO, "tests/tools/chromium_run.py")

EXPECTED = {
    'protocols ["chat\\r\\nX-Injected: yes","b"]': "SyntaxError",
    'protocols ["ok",""]': "SyntaxError",
    'protocols ["a b"]': "SyntaxError",
    'protocols ["x:y"]': "SyntaxError",
    'protocols ["caf\u00e9"]': "SyntaxError",
    'protocols ["a\\u0000b"]': "SyntaxError",
    'protocols ["chat.v2","!#$%&\'*+-.^_`|~"]': "constructed",
    "close() in the 3rd onmessage of 50": 3,
    "/text/61ff": "open,error,close",
    "/text/c0af": "open,error,close",
    "/text/eda080": "open,error,close",
    "/text/f4908080": "open,error,close",
    "/fragments/61/e282": "open,error,close",
    "/masked": "open,error,close",
    "/fragments/e282/ac": 'open,message:"\u20ac",close',
}


VELAMO_DIFFERENCES = {"/masked": 'open,message:"masked",close'}


def chromium_results():
    server = subprocess.Popen([sys.executable, SERVER], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        base = "ws://127.0.0.1:%d" % int(server.stdout.readline().split()[1])
        with tempfile.TemporaryDirectory(prefix="velamo-ws-compare-") as folder:
            report = os.path.join(folder, "report.js")
            # The page keeps loading (a script from /hold) until the results are in: Chromium's
            # virtual time does not wait for WebSocket traffic.
            with open(report, "w") as f:
                f.write("document.write('<script src=\"http%s/hold\"><\\/script>');\n" % base[2:])
                f.write("hostilePeer(%s, function (results) {\n" % json.dumps(base))
                f.write("    __done(results);\n    new WebSocket(%s);\n});\n" % json.dumps(base + "/release"))
            browser = subprocess.run([sys.executable, CHROMIUM_RUN, os.path.join(HERE, "hostile_peer.js"), report],
                                     capture_output=True, text=True, timeout=180)
    finally:
        server.stdin.close()
        server.wait()
    if browser.returncode != 0:
        sys.stderr.write(browser.stderr)
        return None
    return json.loads(browser.stdout)


def velamo_results(runner):
    ours = subprocess.run([runner, os.path.join(HERE, "hostile_peer.js"), os.path.join(HERE, "run_velamo.js")],
                          capture_output=True, text=True, timeout=120, cwd=REPO)
    match = re.search(r"RESULTS (.*)$", ours.stdout + ours.stderr, re.M)
    if ours.returncode != 0 or not match:
        sys.stderr.write(ours.stdout + ours.stderr)
        return None
    return json.loads(match.group(1))


def main():
    if not os.path.exists("/usr/bin/chromium") and "CHROMIUM" not in os.environ:
        print("chromium is not installed: skipped")
        return 0
    failed = False
    for name, results in (("velamo-mobile", velamo_results(sys.argv[1])), ("Chromium", chromium_results())):
        if results is None:
            print("%s reported nothing" % name)
            failed = True
            continue
        for case, expected in EXPECTED.items():
            if name == "velamo-mobile":
                expected = VELAMO_DIFFERENCES.get(case, expected)
            if results.get(case) != expected:
                print("%s: %s gave %r, expected %r" % (case, name, results.get(case), expected))
                failed = True
        print("%s: %s" % (name, json.dumps(results)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
