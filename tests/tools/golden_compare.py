#!/usr/bin/env python3
"""Runs one golden case of the script test runner and compares its output to the character.

    golden_compare.py RUNNER CASE

CASE names CASE.js (the script), CASE.stdout and CASE.stderr (the expected output), and optionally
CASE.args (runner options, one line) and CASE.exit (the expected exit code, default 0).

The only normalisations: in the expected text {{N}} stands for a line number inside a report line
and {{V8_VERSION}} for V8's version string.
"""
import difflib
import os
import re
import subprocess
import sys

PLACEHOLDERS = {
    re.escape("{{N}}"): r"\d+",
    re.escape("{{V8_VERSION}}"): r"\d+\.\d+\.\d+\.\d+(?:-[\w.]+)?",
}


def read(path, default=None):
    if not os.path.exists(path):
        return default
    with open(path, encoding="utf-8") as f:
        return f.read()


def line_pattern(expected_line):
    pattern = re.escape(expected_line)
    for placeholder, regex in PLACEHOLDERS.items():
        pattern = pattern.replace(placeholder, regex)
    return re.compile(pattern)


def matches(expected, actual):
    exp_lines = expected.split("\n")
    act_lines = actual.split("\n")
    if len(exp_lines) != len(act_lines):
        return False
    return all(line_pattern(e).fullmatch(a) for e, a in zip(exp_lines, act_lines))


def main():
    runner, case = sys.argv[1], sys.argv[2]
    options = read(case + ".args", "").split()
    expected_exit = int(read(case + ".exit", "0").strip())
    run = subprocess.run([runner] + options + [case + ".js"], capture_output=True, timeout=120)
    stdout = run.stdout.decode("utf-8", "replace")
    stderr = run.stderr.decode("utf-8", "replace")
    ok = True
    for name, actual in (("stdout", stdout), ("stderr", stderr)):
        expected = read(case + "." + name, "")
        if not matches(expected, actual):
            ok = False
            print(f"--- {name} differs:")
            sys.stdout.writelines(difflib.unified_diff(expected.splitlines(keepends=True),
                                                       actual.splitlines(keepends=True),
                                                       "expected", "actual"))
    if run.returncode != expected_exit:
        ok = False
        print(f"--- exit code {run.returncode}, expected {expected_exit}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
