#!/bin/sh
# Builds the program (release) and runs the sample game headless for 120 frames of virtual time,
# writing the last frame to build/sample.png. Extra arguments go to velamo-mobile (a later
# --frames or --screenshot wins over these defaults).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
# Asks for root only when the install is not current: the record is readable by anyone.
if ! bash "$root/scripts/install-deps.sh" --check; then
    if [ "$(id -u)" -eq 0 ]; then
        bash "$root/scripts/install-deps.sh" --if-changed
    else
        sudo bash "$root/scripts/install-deps.sh" --if-changed
    fi
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target velamo-mobile

# The screenshot the program will write: ours, unless the arguments name another.
screenshot="$root/build/sample.png"
previous=""
for arg in "$@"; do
    if [ "$previous" = "--screenshot" ]; then screenshot=$arg; fi
    previous=$arg
done
started=$(mktemp)
trap 'rm -f "$started"' EXIT
status=0
"$build/ios/velamo-mobile" --frames 120 --virtual-clock --screenshot "$root/build/sample.png" "$@" || status=$?
if [ -f "$screenshot" ] && [ "$screenshot" -nt "$started" ]; then
    echo "run.sh: the last frame is in $screenshot"
fi
exit "$status"
