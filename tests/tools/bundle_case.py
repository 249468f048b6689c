"""What the drivers of bundle-based script tests share (jsb_global_test.py, jsb_image_test.py).

A case CASE.js runs inside a freshly made bundle "Game.app" beside a writable directory
"Documents", as the runner's files lib/assert.js, the driver's own shared scripts (lib/NAME.js) and
tests/CASE.js.
"""
import os
import shutil
import subprocess
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def add_case(bundle, case, libs=()):
    """Copies lib/assert.js, the scripts `libs` and CASE.js into the bundle's lib/ and tests/."""
    os.makedirs(os.path.join(bundle, "lib"), exist_ok=True)
    os.makedirs(os.path.join(bundle, "tests"), exist_ok=True)
    for lib in (os.path.join(REPO, "tests/velamo/scripting/lib/assert.js"),) + tuple(libs):
        shutil.copy(lib, os.path.join(bundle, "lib"))
    shutil.copy(case + ".js", os.path.join(bundle, "tests"))


def run_case(runner, case, make_bundle, options=(), env=None, timeout=120, libs=()):
    """Runs RUNNER --bundle BUNDLE --writable DOCUMENTS OPTIONS lib/assert.js lib/LIB.js...
    tests/CASE.js over the bundle make_bundle(root, case) makes in a temporary root, which must hold
    the scripts `libs` (add_case copies them); the completed process."""
    with tempfile.TemporaryDirectory() as root:
        bundle = make_bundle(root, case)
        writable = os.path.join(root, "Documents")
        os.makedirs(writable)
        command = [runner, "--bundle", bundle, "--writable", writable] + list(options) + \
                  ["lib/assert.js"] + ["lib/" + os.path.basename(lib) for lib in libs] + \
                  ["tests/" + os.path.basename(case) + ".js"]
        run = subprocess.run(command, capture_output=True, text=True, env=env, timeout=timeout)
    return run
