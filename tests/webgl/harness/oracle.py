#!/usr/bin/env python3
"""The three-oracle harness of the WebGL binding: runs the scenes and compares what they record.

    oracle.py run-runtime --runner R --replay P --out DIR   scenes in the runtime, per call (with a
                                                            trace) and batched; the trace replayed
                                                            as plain GL by P
    oracle.py run-browser --out DIR                         scenes in headless Chromium
    oracle.py compare {gl,batch,browser} SCENE --out DIR    one scene, one comparison
    oracle.py coverage --out DIR                            every batch opcode ran in some scene

Scenes are tests/webgl/scenes/*.js (all three oracles) and tests/webgl/scenes/errors/*.js (error
codes and unsafe arguments: the browser only, since the plain-GL and batched paths skip WebGL's
checks by design). Each file registers one scene named after the file.
"""
import argparse
import glob
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
SCENES = os.path.join(HERE, "..", "scenes")
SIZE = 32
MARK = "JS: ORACLE-RESULT "
GL_KINDS = {"error", "param", "enabled", "status", "pixels"}
UNASSIGNED_OPCODES = {2, 12, 13, 19, 21, 22, 56, 63, 66}

sys.path.insert(0, HERE)
from browser_differences import BROWSER_DIFFERENCES  # noqa: E402


def scene_files():
    return sorted(glob.glob(os.path.join(SCENES, "*.js"))) + sorted(glob.glob(os.path.join(SCENES, "errors", "*.js")))


def harness(name):
    return os.path.join(HERE, name)


def run_runtime(runner, mode, out):
    mode_file = os.path.join(out, "mode_%s.js" % mode)
    with open(mode_file, "w") as f:
        f.write('var ORACLE_MODE = "%s";\n' % mode)
    files = [harness("constants.js"), harness("harness.js"), harness("runtime_adapter.js")]
    files += scene_files() + [mode_file, harness("runtime_main.js")]
    done = subprocess.run([runner] + files, capture_output=True, text=True, cwd=ROOT)
    lines = [line for line in done.stdout.splitlines() if line.startswith(MARK)]
    if done.returncode != 0 or len(lines) != 1:
        sys.stderr.write(done.stdout[-4000:] + done.stderr[-4000:])
        raise SystemExit("runtime run (%s) failed with exit code %d" % (mode, done.returncode))
    result = json.loads(lines[0][len(MARK):])
    stems = [os.path.splitext(os.path.basename(p))[0] for p in scene_files()]
    if sorted(result["results"]) != sorted(stems):
        raise SystemExit("scene names differ from their files: %s" % sorted(result["results"]))
    return result


def trace_arg(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    if v is None:
        return "null"
    if isinstance(v, (int, float)):
        return "n:%r" % v
    if "undefined" in v:
        return "u"
    if "nan" in v:
        return "n:nan"
    if "s" in v:
        return "s:" + v["s"].encode("utf-8").hex()
    for tag in ("o", "l", "out"):
        if tag in v:
            return "%s:%d" % (tag, v[tag])
    if "ta" in v:
        return "ta:%s:%s" % (v["ta"], ",".join("%r" % x for x in v["d"]))
    if "arr" in v:
        return "ta:Array:%s" % ",".join("%r" % (x if not isinstance(x, bool) else int(x)) for x in v["arr"])
    raise SystemExit("cannot write %r into a trace" % (v,))


def trace_lines(trace):
    """The trace of the drawing scenes (which run before the error scenes) as replay lines."""
    errors = {os.path.splitext(os.path.basename(p))[0] for p in glob.glob(os.path.join(SCENES, "errors", "*.js"))}
    for entry in trace:
        if "scene" in entry:
            if entry["scene"] in errors:
                return
            yield "scene %s" % entry["scene"]
            continue
        label = entry["c"].encode("utf-8").hex() if "c" in entry else "-"
        result = trace_arg(entry["r"]) if "r" in entry else "-"
        yield " ".join(["call", entry["f"], label, result] + [trace_arg(a) for a in entry["a"]])


def save(out, name, value):
    with open(os.path.join(out, name), "w") as f:
        json.dump(value, f)


def load(out, name):
    with open(os.path.join(out, name)) as f:
        return json.load(f)


def cmd_run_runtime(args):
    os.makedirs(args.out, exist_ok=True)
    direct = run_runtime(args.runner, "direct", args.out)
    save(args.out, "runtime.json", direct["results"])
    batched = run_runtime(args.runner, "batched", args.out)
    save(args.out, "batched.json", {"results": batched["results"], "opcodes": batched["opcodes"]})
    trace = "\n".join(trace_lines(direct["trace"])) + "\n"
    with open(os.path.join(args.out, "trace.txt"), "w") as f:
        f.write(trace)
    done = subprocess.run([args.replay, str(SIZE)], input=trace, capture_output=True, text=True)
    if done.returncode != 0:
        sys.stderr.write(done.stderr)
        raise SystemExit("replay failed with exit code %d" % done.returncode)
    save(args.out, "replay.json", json.loads(done.stdout))
    return 0


def run_chromium(files):
    """Runs the script files in one headless Chromium page and returns the results it reports."""
    done = subprocess.run([sys.executable, os.path.join(ROOT, "tests", "tools", "chromium_run.py"),
                           "--size", "%dx%d" % (SIZE, SIZE)] + files, capture_output=True, text=True)
    if done.returncode != 0:
        sys.stderr.write(done.stderr[-4000:])
        raise SystemExit("chromium run failed")
    report = json.loads(done.stdout)
    if "results" not in report:
        raise SystemExit("the page failed: %r" % report)
    return report["results"]


def cmd_run_browser(args):
    os.makedirs(args.out, exist_ok=True)
    files = [harness("harness.js")] + scene_files() + [harness("browser_main.js")]
    save(args.out, "browser.json", run_chromium(files))
    return 0


def pixel_difference(ours, theirs, tolerance):
    """None when every byte is within `tolerance`, else where the largest difference lies."""
    a, b = bytes.fromhex(ours), bytes.fromhex(theirs)
    if len(a) != len(b):
        return "sizes differ"
    worst = max((abs(x - y), i) for i, (x, y) in enumerate(zip(a, b))) if a else (0, 0)
    if worst[0] <= tolerance:
        return None
    i = worst[1]
    return "byte %d (pixel %d, channel %d): %d against %d" % (i, i // 4, i % 4, a[i], b[i])


def compare(scene, ours, theirs, browser):
    """Messages for every check that differs; empty when the scene agrees."""
    problems = []
    ours_by_label = {c[0]: c for c in ours}
    theirs_by_label = {c[0]: c for c in theirs}
    for side, checks in (("ours", ours_by_label), ("theirs", theirs_by_label)):
        if "exception" in checks:
            problems.append("%s: the scene threw: %s" % (side, checks["exception"][2]))
    for label, kind, value in ours:
        if label not in theirs_by_label:
            problems.append("%s: missing on the other side" % label)
            continue
        other = theirs_by_label[label][2]
        expected = BROWSER_DIFFERENCES.get((scene, label)) if browser else None
        if expected is not None:
            if value != expected["ours"] or other != expected["browser"]:
                problems.append("%s: expected difference (%s) not seen: ours %s (expected %s), browser %s "
                                "(expected %s)" % (label, expected["why"], json.dumps(value),
                                                   json.dumps(expected["ours"]), json.dumps(other),
                                                   json.dumps(expected["browser"])))
            continue
        if kind == "pixels":
            # The browser rasterises and converts on another implementation: ±1 per channel.
            why = pixel_difference(value, other, 1 if browser else 0)
            if why:
                problems.append("%s: pixels differ: %s" % (label, why))
        elif value != other:
            problems.append("%s: ours %s, theirs %s" % (label, json.dumps(value)[:300], json.dumps(other)[:300]))
    extra = set(theirs_by_label) - set(ours_by_label)
    if extra:
        problems.append("checks only on the other side: %s" % sorted(extra))
    if browser:
        for (name, label) in BROWSER_DIFFERENCES:
            if name == scene and label not in ours_by_label:
                problems.append("%s: listed as an expected difference but never recorded" % label)
    return problems


def cmd_compare(args):
    ours = load(args.out, "runtime.json")[args.scene]
    if args.oracle == "gl":
        ours = [c for c in ours if c[1] in GL_KINDS]
        theirs = load(args.out, "replay.json")[args.scene]
    elif args.oracle == "batch":
        theirs = load(args.out, "batched.json")["results"][args.scene]
    else:
        theirs = load(args.out, "browser.json")[args.scene]
    problems = compare(args.scene, ours, theirs, args.oracle == "browser")
    for p in problems:
        print("%s [%s]: %s" % (args.scene, args.oracle, p))
    if not problems:
        print("%s [%s]: %d checks agree" % (args.scene, args.oracle, len(ours)))
    return 1 if problems else 0


def cmd_coverage(args):
    used = set(load(args.out, "batched.json")["opcodes"])
    missing = sorted(set(range(98)) - UNASSIGNED_OPCODES - used)
    if missing:
        print("opcodes no scene ran through the batch: %s" % missing)
        return 1
    print("all %d opcodes ran" % len(used))
    return 0


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("run-runtime")
    p.add_argument("--runner", required=True)
    p.add_argument("--replay", required=True)
    p.add_argument("--out", required=True)
    p = sub.add_parser("run-browser")
    p.add_argument("--out", required=True)
    p = sub.add_parser("compare")
    p.add_argument("oracle", choices=["gl", "batch", "browser"])
    p.add_argument("scene")
    p.add_argument("--out", required=True)
    p = sub.add_parser("coverage")
    p.add_argument("--out", required=True)
    args = parser.parse_args()
    return {"run-runtime": cmd_run_runtime, "run-browser": cmd_run_browser, "compare": cmd_compare,
            "coverage": cmd_coverage}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
