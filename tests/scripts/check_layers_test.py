#!/usr/bin/env python3
"""The layer check run as a program over small trees: what must fail does, and says where."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../scripts/check-layers.py")

DESIGN = """# design

## Layers

| layer | folders | holds |
|---|---|---|
| 1 | `shim/` | stand-ins |
| 2 | `velamo/base/` | base |
| 3 | `velamo/platform/` | platform |
| 7 | `extensions/` | hot update |

### Upward includes

| file | includes | why |
|---|---|---|
{allowed}
## Threads

| thread | owner |
|---|---|
| `main` | `shim/Up.h` |
"""

# A tree where every include goes down or sideways, a system header included.
BASE_TREE = {
    "shim/Run.h": "#pragma once\n#include <vector>\n",
    "velamo/base/Log.h": '#include "shim/Run.h"\n',
    "velamo/platform/View.cpp": '#include "velamo/base/Log.h"\n#include "View.h"\n',
    "velamo/platform/View.h": "",
    "extensions/assets-manager/Manifest.h": '#include "base/Log.h"\n',
}


def run_checker(extra_files, allowed_rows=""):
    with tempfile.TemporaryDirectory() as root:
        files = dict(BASE_TREE, **extra_files)
        files["docs/design.md"] = DESIGN.format(allowed=allowed_rows)
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
        return done.returncode, done.stdout


class LayerCheckTest(unittest.TestCase):
    def test_cases(self):
        listed = "| `velamo/platform/View.cpp` | `extensions/assets-manager/Manifest.h` | the binding |\n"
        cases = [
            # name, extra files, allowed rows, status, text the output must hold
            ("includes going down or sideways pass", {}, "", 0, "0 upward (0 listed), 0 faults"),
            ("an upward include fails at its line",
             {"velamo/base/Up.cpp": '\n#include "velamo/platform/View.h"\n'}, "", 1,
             "velamo/base/Up.cpp:2: layer 2 includes velamo/platform/View.h of layer 3"),
            ("an upward include written against an include directory fails",
             {"shim/Json.cpp": '#include "base/Log.h"\n'}, "", 1,
             "shim/Json.cpp:1: layer 1 includes velamo/base/Log.h of layer 2"),
            ("an upward include found through the update manager's folder fails",
             {"velamo/platform/Bind.cpp": '#include "Manifest.h"\n'}, "", 1,
             "velamo/platform/Bind.cpp:1: layer 3 includes extensions/assets-manager/Manifest.h of layer 7"),
            ("a listed upward include passes",
             {"velamo/platform/View.cpp": '#include "extensions/assets-manager/Manifest.h"\n'}, listed, 0,
             "1 upward (1 listed), 0 faults"),
            ("a listed upward include that is gone fails", {}, listed, 1,
             "docs/design.md lists velamo/platform/View.cpp -> extensions/assets-manager/Manifest.h as an "
             "upward include, but there is none"),
            ("a source in no layer fails", {"velamo/audio/Engine.cpp": ""}, "", 1,
             "velamo/audio/Engine.cpp: in no layer of docs/design.md"),
            ("a quoted include of nothing of ours fails", {"shim/Run.cpp": '#include "Gone.h"\n'}, "", 1,
             'shim/Run.cpp:1: "Gone.h" names no file of ours'),
        ]
        for name, extra, allowed, status, text in cases:
            with self.subTest(name):
                code, output = run_checker(extra, allowed)
                self.assertEqual(code, status, output)
                self.assertIn(text, output)

    def test_a_tree_without_the_layer_table_fails(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "docs"))
            with open(os.path.join(root, "docs/design.md"), "w") as f:
                f.write("# design\n")
            done = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
        self.assertEqual(done.returncode, 1)
        self.assertIn('no layer table under "## Layers"', done.stdout)


if __name__ == "__main__":
    unittest.main()
