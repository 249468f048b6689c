#!/usr/bin/env python3
"""Runs one script-level test of the script runtime globals over a freshly made bundle.

    jsb_global_test.py RUNNER CASE

CASE names CASE.js, run inside the bundle after lib/assert.js. Optional beside it: CASE.args (runner
options and files run before lib/assert.js, one line), CASE.bundle (directories under tests/fixtures
whose contents are copied over the bundle, in order, one line), CASE.exit (expected exit code, default 0), CASE.stdout and CASE.stderr (expected
output to the character; {{N}} stands for a line number, {{P}} for a pointer).

The bundle "Game.app" is built here: ".jsc" files are python's gzip output enciphered with the XXTEA
below (the last plaintext word carries the length), under the empty key (sixteen zero bytes) unless
noted.
"""
import gzip
import os
import re
import shutil
import struct
import sys

from bundle_case import REPO, add_case, run_case

MASK = 0xFFFFFFFF
DELTA = 0x9E3779B9
SECRET_KEY = b"s3cret-key"
# The engine's own life-cycle lines on stdout, left out of the comparison.
ENGINE_LINES = re.compile(r"Initializing V8, version: |ScriptEngine::cleanup (begin|end) |GC (begin|end) \.\.\., "
                          r"|Function object is released!$")


def xxtea_encrypt(plain, key):
    data = plain + b"\0" * (-len(plain) % 4)
    v = list(struct.unpack("<%dI" % (len(data) // 4), data)) + [len(plain)]
    k = struct.unpack("<4I", (key + b"\0" * 16)[:16])
    n = len(v)
    total, z = 0, v[n - 1]
    for _ in range(6 + 52 // n):
        total = (total + DELTA) & MASK
        e = (total >> 2) & 3
        for p in range(n):
            y = v[(p + 1) % n]
            mx = ((((z >> 5) ^ (y << 2) & MASK) + ((y >> 3) ^ (z << 4) & MASK)) & MASK) ^ \
                 (((total ^ y) + (k[(p & 3) ^ e] ^ z)) & MASK)
            v[p] = (v[p] + mx) & MASK
            z = v[p]
    return struct.pack("<%dI" % n, *v)


def jsc(text, key=b"", compress=False):
    payload = text.encode() if isinstance(text, str) else text
    if compress:
        payload = gzip.compress(payload)
    return xxtea_encrypt(payload, key)


LONG_DIR = "/".join(["d%03d" % i + "x" * 96 for i in range(5)])
QUOTE_DIR = "mods/it's\\dir"

BUNDLE = {
    # script files
    "scripts/plain.js": "40 + 2",
    "scripts/enc.js": "'plain file'",
    "scripts/enc.jsc": jsc("'from jsc'"),
    "scripts/gz.jsc": jsc("'from ' + 'gzip'", compress=True),
    "scripts/keyed.jsc": jsc("'keyed'", key=SECRET_KEY, compress=True),
    "scripts/empty.jsc": b"",
    "scripts/emptyplain.js": "",
    "scripts/noext": "'no extension'",
    "scripts/.hidden": "'hidden'",
    "scripts/counter.js": "globalThis.requireRuns = (globalThis.requireRuns || 0) + 1",
    "src/ui.old/main": "'ui.old main'",
    "src/ui.jsc": jsc("'unrelated script'"),
    # modules
    "mods/counter.js": "globalThis.counterEvals = (globalThis.counterEvals || 0) + 1; exports.n = 7;",
    "mods/fortytwo.js": "module.exports = 42;",
    "mods/zero.js": "exports.kept = true; module.exports = 0;",
    "mods/fn.js": "module.exports = function () { return 'fn'; };",
    "mods/notobject.js": "window.module = 5;",
    "mods/fail.js": "globalThis.failEvals = (globalThis.failEvals || 0) + 1;\nthrow new Error('module failed');",
    "mods/syntax.js": "this is not javascript",
    "mods/dir.js": "exports.dir = currentScriptDir;",
    "mods/rel.js": "exports.helper = requireModule('helper'); exports.sub = requireModule('pkg');",
    "mods/helper.js": "module.exports = 'helper';",
    "mods/pkg/index.js": "module.exports = 'pkg index';",
    "mods/enc.jsc": jsc("exports.enc = 'module from jsc';", compress=True),
    "mods/cycle_a.js": "exports.b = requireModule('cycle_b'); exports.name = 'a';",
    "mods/cycle_b.js": "exports.a = requireModule('cycle_a'); exports.name = 'b';",
    "mods/self.js": "exports.me = requireModule('self'); exports.done = true;",
    "mods/split.js": "exports.v = requireModule(\n'helper');",
    "mods/names.js": "var requireModule = function (p, d) { return [p, d]; };\n"
                     "var obj = { requireModule: requireModule };\n"
                     "exports.plain = requireModule('x');\n"
                     "exports.member = obj.requireModule('y');\n"
                     "exports.paren = requireModule('(a)'.length);\n",
    "mods/longline.js": "function requireModule(a, b) { return b; }\n"
                        "exports.dir = requireModule(\"" + "x" * 60000 + "\");",
    QUOTE_DIR + "/q.js": "exports.dir = currentScriptDir; exports.next = requireModule('q2');",
    QUOTE_DIR + "/q2.js": "module.exports = 'q2';",
    LONG_DIR + "/deep.js": "exports.dir = currentScriptDir; exports.next = requireModule('deep2');",
    LONG_DIR + "/deep2.js": "module.exports = 'deep2';",
    "mods/gone.js": "module.exports = 'gone';",
}


def make_bundle(root, case):
    bundle = os.path.join(root, "Game.app")
    for name, content in BUNDLE.items():
        path = os.path.join(bundle, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content.encode() if isinstance(content, str) else content)
    add_case(bundle, case)
    for overlay in read(case + ".bundle", "").split():
        shutil.copytree(os.path.join(REPO, "tests/fixtures", overlay), bundle, dirs_exist_ok=True)
    return bundle


def read(path, default=None):
    if not os.path.exists(path):
        return default
    with open(path, encoding="utf-8") as f:
        return f.read()


def matches(expected, actual):
    exp_lines, act_lines = expected.split("\n"), actual.split("\n")
    if len(exp_lines) != len(act_lines):
        return False
    for e, a in zip(exp_lines, act_lines):
        pattern = re.escape(e).replace(re.escape("{{N}}"), r"\d+").replace(re.escape("{{P}}"), r"0x[0-9a-f]+")
        if not re.fullmatch(pattern, a):
            return False
    return True


def main():
    runner, case = sys.argv[1], sys.argv[2]
    run = run_case(runner, case, make_bundle, read(case + ".args", "").split(),
                   env=dict(os.environ, LANG="de_AT.UTF-8"))
    stdout = "".join(l for l in run.stdout.splitlines(True) if not ENGINE_LINES.match(l))
    ok = run.returncode == int(read(case + ".exit", "0").strip())
    for stream, actual in (("stdout", stdout), ("stderr", run.stderr)):
        expected = read(case + "." + stream)
        if expected is not None and not matches(expected, actual):
            ok = False
            print("---- expected %s\n%s---- actual %s\n%s" % (stream, expected, stream, actual))
    if not ok:
        print("exit code %d\n---- stdout\n%s---- stderr\n%s" % (run.returncode, run.stdout, run.stderr))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
