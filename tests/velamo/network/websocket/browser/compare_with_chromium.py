#!/usr/bin/env python3
"""Runs hostile_peer.js as a game in the velamo-mobile program and in headless Chromium, each
against a raw loopback peer (tests/servers/raw-websocket), and checks that both give the expected
results, but for one known difference: the WebSocket library velamo-mobile uses unmasks a frame
the server masked and does not tell, so such a frame is delivered where Chromium fails the
connection. Without Chromium, velamo-mobile's results are still checked.

    compare_with_chromium.py VELAMO_MOBILE
"""
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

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
    'protocols ["x","x"]': "SyntaxError",
    'protocols ["x","X"]': "constructed",
    "close() in the 3rd onmessage of 50": 3,
    "/text/61ff": "open,error,close",
    "/text/c0af": "open,error,close",
    "/text/eda080": "open,error,close",
    "/text/f4908080": "open,error,close",
    "/fragments/61/e282": "open,error,close",
    "/masked": "open,error,close",
    "/fragments/e282/ac": 'open,message:"\u20ac",close',
    "/rsv": "open,error,close",
    "/opcode/3": "open,error,close",
    "/opcode/11": "open,error,close",
    "/garbage": "open,error,close",
    "/reset": "open,close",
    "readyState after close(), 300 ms later, in onclose": "2,2,3",
    "readyState in onerror, in onclose": "3,3",
}


VELAMO_DIFFERENCES = {"/masked": 'open,message:"masked",close'}


def start_server():
    """The raw peer and its ws:// base URL."""
    server = subprocess.Popen([sys.executable, SERVER], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    return server, "ws://127.0.0.1:%d" % int(server.stdout.readline().split()[1])


def chromium_results():
    server, base = start_server()
    try:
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


def run_until_results(command, limit):
    """Runs the program until it prints its results line (or `limit` seconds pass), then ends it
    with SIGTERM; its whole output."""
    with tempfile.TemporaryFile() as out:
        program = subprocess.Popen(command, stdout=out, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + limit
        while program.poll() is None and time.monotonic() < deadline:
            out.seek(0)
            if b"RESULTS " in out.read():
                break
            time.sleep(0.2)
        if program.poll() is None:
            program.send_signal(signal.SIGTERM)
            try:
                program.wait(30)
            except subprocess.TimeoutExpired:
                program.kill()
                program.wait()
        out.seek(0)
        return out.read().decode("utf-8", "replace")


def velamo_results(program):
    server, base = start_server()
    try:
        with tempfile.TemporaryDirectory(prefix="velamo-ws-compare-") as folder:
            os.makedirs(os.path.join(folder, "bundle", "src"))
            open(os.path.join(folder, "bundle", "src", "native.bgp"), "w").close()
            with open(os.path.join(HERE, "hostile_peer.js")) as f:
                game = f.read()
            game += "hostilePeer(%s, function (results) {\n" % json.dumps(base)
            game += "    console.log('RESULTS ' + JSON.stringify(results));\n});\n"
            with open(os.path.join(folder, "bundle", "src", "main.bgp"), "w") as f:
                f.write(game)
            output = run_until_results([program, "--bundle", os.path.join(folder, "bundle") + "/",
                                        "--writable", os.path.join(folder, "writable") + "/"], 120)
    finally:
        server.stdin.close()
        server.wait()
    match = re.search(r"RESULTS (.*)$", output, re.M)
    if not match:
        sys.stderr.write(output)
        return None
    return json.loads(match.group(1))


def main():
    runs = [("velamo-mobile", lambda: velamo_results(sys.argv[1]))]
    if os.path.exists("/usr/bin/chromium") or "CHROMIUM" in os.environ:
        runs.append(("Chromium", chromium_results))
    else:
        print("chromium is not installed: velamo-mobile's results are checked alone")
    failed = False
    for name, run in runs:
        results = run()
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
