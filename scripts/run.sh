#!/bin/sh
# Builds the program (release) and runs the sample game headless for 120 frames of virtual time,
# writing the last frame to build/sample.png. Extra arguments go to velamo-mobile.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
if ! command -v cmake >/dev/null 2>&1 || ! command -v ninja >/dev/null 2>&1 || [ ! -d /opt/libnode108 ]; then
    echo "run.sh: installing the build dependencies first"
    if [ "$(id -u)" -eq 0 ]; then "$root/scripts/install-deps.sh"; else sudo "$root/scripts/install-deps.sh"; fi
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target velamo-mobile
screenshot="$root/build/sample.png"
"$build/ios/velamo-mobile" --frames 120 --virtual-clock --screenshot "$screenshot" "$@"
echo "run.sh: the last frame is in $screenshot"
