#!/usr/bin/env python3
"""Runs event_order.js in velamo-mobile's XMLHttpRequest and in headless Chromium against the same
loopback node server, and checks that the two differ only where velamo-mobile means to:

- velamo-mobile never passes through readyState 2 and 3 (it gets the whole answer at once);
- a network failure leaves readyState as it was (1) and fires no readystatechange.

    compare_with_chromium.py XHR_RUNNER
"""
import json
import os
import re
import socket
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "../../../../.."))
SERVER = os.path.join(REPO, "tests/servers/http-timing/server.js")
CHROMIUM_RUN = os.path.join(REPO, "tests/tools/chromium_run.py")
ASSERT = os.path.join(REPO, "tests/velamo/scripting/lib/assert.js")

# The order velamo-mobile gives.
EXPECTED_VELAMO = {
    "ok": "readystatechange:1 loadstart:1 readystatechange:4 load:4 loadend:4 after:4/200",
    "notFound": "readystatechange:1 loadstart:1 readystatechange:4 load:4 loadend:4 after:4/404",
    "refused": "readystatechange:1 loadstart:1 error:1 loadend:1 after:1/0",
    "abortInFlight": "readystatechange:1 loadstart:1 readystatechange:4 abort:4 loadend:4 after:0/0",
    "abortInLoadStart": "readystatechange:1 loadstart:1 readystatechange:4 abort:4 loadend:4 after:0/0",
    "refusedHeaders": "SyntaxError SyntaxError SyntaxError SyntaxError SyntaxError",
}


def intended(browser_case, name):
    """Chromium's events as velamo-mobile means to give them."""
    events = [e for e in browser_case.split(" ") if e not in ("readystatechange:2", "readystatechange:3")]
    if name == "refused":
        events = ["error:1" if e == "error:4" else "loadend:1" if e == "loadend:4" else
                  "after:1/0" if e == "after:4/0" else e for e in events if e != "readystatechange:4"]
    return " ".join(events)


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    runner = sys.argv[1]
    if not os.path.exists("/usr/bin/chromium") and "CHROMIUM" not in os.environ:
        print("chromium is not installed: skipped")
        return 0
    node = subprocess.Popen(["node", SERVER], stdout=subprocess.PIPE, text=True)
    try:
        port = int(node.stdout.readline().split()[1])
        base = "http://127.0.0.1:%d" % port
        closed = "http://127.0.0.1:%d" % closed_port()
        with tempfile.TemporaryDirectory(prefix="velamo-xhr-order-") as folder:
            prelude = os.path.join(folder, "prelude.js")
            with open(prelude, "w") as f:
                f.write("var testing = {node: %s, closed: %s};\n" % (json.dumps(base), json.dumps(closed)))
            report = os.path.join(folder, "report.js")
            with open(report, "w") as f:
                f.write("eventOrder(__done);\n")
            browser = subprocess.run([sys.executable, CHROMIUM_RUN, prelude, os.path.join(HERE, "event_order.js"),
                                      report], capture_output=True, text=True, timeout=180)
        if browser.returncode != 0:
            sys.stderr.write(browser.stderr)
            return 1
        chromium = json.loads(browser.stdout)
        ours = subprocess.run([runner, "--node", base, "--closed", closed, ASSERT, os.path.join(HERE, "event_order.js"), os.path.join(HERE, "run_velamo.js")],
                              capture_output=True, text=True, timeout=120, cwd=REPO)
        match = re.search(r"^EVENTS (.*)$", ours.stdout, re.M)
        if ours.returncode != 0 or not match:
            sys.stderr.write(ours.stdout + ours.stderr)
            return 1
        velamo = json.loads(match.group(1))
    finally:
        node.terminate()
        node.wait()
    failed = False
    for name, expected in EXPECTED_VELAMO.items():
        if velamo.get(name) != expected:
            print("%s: velamo-mobile gave %r, expected %r" % (name, velamo.get(name), expected))
            failed = True
        if intended(chromium.get(name, ""), name) != expected:
            print("%s: Chromium gave %r, which differs beyond the intended differences" % (name, chromium.get(name)))
            failed = True
    print("velamo-mobile: " + json.dumps(velamo))
    print("Chromium:      " + json.dumps(chromium))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
