#!/usr/bin/env python3
"""Runs one script-level test of jsb.loadImage / jsb.saveImageData over a freshly made bundle.

    jsb_image_test.py RUNNER CASE

CASE names CASE.js, run inside the bundle after lib/assert.js, lib/gl_program.js and
lib/image_fixtures.js (the fixture index, paths and the three ways into loadImage, shared by the
cases). Optional beside it: CASE.expect, lines
that must each appear in the run's stderr (in that order, other lines may come between).

The bundle holds the PNG, JPEG and TGA fixtures under images/ (each folder as it is, references
beside them) and, under expected/, each PNG and JPEG fixture's reference pixels expanded to RGBA
(NAME.rgba) from the tools' own decoding (.raw from pypng, .pnm from djpeg), with
expected/index.json giving their sizes.
"""
import json
import os
import shutil
import sys

from bundle_case import REPO, add_case, run_case

FIXTURES = os.path.join(REPO, "tests/fixtures/image")
PNG_SIZE = (7, 5)
LIBS = (os.path.join(REPO, "tests/velamo/scripting/lib/gl_program.js"),
        os.path.join(REPO, "tests/velamo/scripting/image/lib/image_fixtures.js"))


def to_rgba(samples, channels):
    out = bytearray()
    for i in range(0, len(samples), channels):
        p = samples[i:i + channels]
        if channels == 1:
            out += bytes((p[0], p[0], p[0], 255))
        elif channels == 2:
            out += bytes((p[0], p[0], p[0], p[1]))
        elif channels == 3:
            out += bytes((p[0], p[1], p[2], 255))
        else:
            out += p
    return bytes(out)


def read_pnm(path):
    data = open(path, "rb").read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    magic, w, h = fields[0], int(fields[1]), int(fields[2])
    return w, h, to_rgba(data[pos + 1:], 1 if magic == b"P5" else 3)


def references():
    index = {}
    for name in sorted(os.listdir(os.path.join(FIXTURES, "png"))):
        if name.endswith(".png"):
            stem = name[:-4]
            raw = open(os.path.join(FIXTURES, "png", stem + ".raw"), "rb").read()
            w, h = PNG_SIZE
            index["png/" + stem] = (w, h, to_rgba(raw, len(raw) // (w * h)))
    for name in sorted(os.listdir(os.path.join(FIXTURES, "jpeg"))):
        if name.endswith(".pnm"):
            index["jpeg/" + name[:-4]] = read_pnm(os.path.join(FIXTURES, "jpeg", name))
    return index


def make_bundle(root, case):
    bundle = os.path.join(root, "Game.app")
    for folder in ("png", "jpeg", "tga"):
        shutil.copytree(os.path.join(FIXTURES, folder), os.path.join(bundle, "images", folder))
    expected = os.path.join(bundle, "expected")
    sizes = {}
    for name, (w, h, rgba) in references().items():
        os.makedirs(os.path.join(expected, os.path.dirname(name)), exist_ok=True)
        with open(os.path.join(expected, name + ".rgba"), "wb") as f:
            f.write(rgba)
        sizes[name] = [w, h]
    with open(os.path.join(expected, "index.json"), "w") as f:
        json.dump(sizes, f)
    add_case(bundle, case, LIBS)
    return bundle


def contains_in_order(expected_lines, text):
    pos = 0
    for line in expected_lines:
        found = text.find(line, pos)
        if found < 0:
            return line
        pos = found + len(line)
    return None


def main():
    runner, case = sys.argv[1], sys.argv[2]
    run = run_case(runner, case, make_bundle, timeout=180, libs=LIBS)
    ok = run.returncode == 0
    expect_path = case + ".expect"
    if os.path.exists(expect_path):
        lines = [l for l in open(expect_path, encoding="utf-8").read().split("\n") if l]
        missing = contains_in_order(lines, run.stderr)
        if missing is not None:
            ok = False
            print("---- missing from stderr (in order): %s" % missing)
    if not ok:
        print("exit code %d\n---- stdout\n%s---- stderr\n%s" % (run.returncode, run.stdout, run.stderr))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
