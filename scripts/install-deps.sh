#!/usr/bin/env bash
# Installs everything the build and the tests need. Run as root; safe to run again.
#   --if-changed    do nothing when this script already ran to its end in its current form
#                   (scripts/run.sh and scripts/test.sh call it so)
#   --check         install nothing; exit 0 when --if-changed would do nothing, 1 otherwise
#                   (needs no root, so the callers ask for sudo only when there is work)
#   LIBNODE_PREFIX  where V8 (from Debian's libnode108) is unpacked; default /opt/libnode108
# apt's own output goes to $STATE_DIR/install-deps.log; a failure prints it in full.
set -euo pipefail

LIBNODE_PREFIX=${LIBNODE_PREFIX:-/opt/libnode108}
STATE_DIR=/var/cache/velamo-mobile
APT_LOG=$STATE_DIR/install-deps.log
APT_OPTS=(-y -o DPkg::Lock::Timeout=600 --no-install-recommends)
export DEBIAN_FRONTEND=noninteractive
cd "$(dirname "$0")/.."
SCRIPT_SUM=$(sha256sum scripts/install-deps.sh | cut -d' ' -f1)

install_is_current() {
  [ -f "$STATE_DIR/install-deps.sha256" ] \
    && [ "$(cat "$STATE_DIR/install-deps.sha256")" = "$SCRIPT_SUM" ] \
    && [ -f "$LIBNODE_PREFIX/VERSION" ]
}
case "${1:-}" in
  --check) install_is_current; exit ;;
  --if-changed) install_is_current && exit 0 ;;
esac

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git ca-certificates
  clang libclang-rt-14-dev
  # test and benchmark frameworks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # libraries the engine links
  uthash-dev zlib1g-dev libminizip-dev libsqlite3-dev libtinyxml2-dev libplist-dev
  # image codecs
  libpng-dev libjpeg62-turbo-dev libtiff-dev libwebp-dev
  # audio: OpenAL Soft for playback, libsndfile for decoding
  libopenal-dev libsndfile1-dev
  # network: HTTP and downloads over libcurl, WebSocket, JSON, the debugger's HTTP parser
  libcurl4-openssl-dev libwebsockets-dev rapidjson-dev libhttp-parser-dev openssl
  # 2D canvas text: Cairo, Pango and fontconfig with two font families
  libcairo2-dev libpango1.0-dev libfontconfig-dev fonts-dejavu-core fonts-liberation2
  # the SDK dialogs' Chinese texts drawn in --window (fontconfig falls back to it)
  fonts-wqy-microhei
  # OpenGL ES 2.0 through Mesa's EGL (headless: surfaceless platform)
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  # the program's --window mode, and a display server to test it without a screen
  libsdl2-dev xvfb xauth
  # the web view's engine (on an X server of its own when headless)
  libwebkit2gtk-4.1-dev
  # headless browser for side-by-side checks of WebGL and canvas text
  chromium
  # tools that make and check test fixtures, loopback servers and test clients
  python3 gzip zip unzip sqlite3 imagemagick sox libsox-fmt-all curl nginx-light tmux xdotool
  # network namespaces for the reachability tests (ip; unshare comes with util-linux)
  iproute2
  # symbolizer for sanitizer and fuzzer reports
  llvm-14
  # runtime libraries of libnode108 (V8 10.2), unpacked separately below
  libicu72 libuv1 libuv1-dev libc-ares2 libnghttp2-14 libbrotli1 libssl3 libssl-dev
)

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps.sh: run as root" >&2
  exit 1
fi

# Runs apt-get quietly into the log; on failure shows everything apt said.
apt_quiet() {
  if ! apt-get "$@" >>"$APT_LOG" 2>&1; then
    cat "$APT_LOG" >&2
    echo "install-deps.sh: apt-get $1 failed (log: $APT_LOG)" >&2
    exit 1
  fi
}

say() { echo "install-deps.sh: $*"; }

is_installed() {
  [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}

# The tests run nginx as a program of their own on loopback; the system service the package
# brings would listen on port 80 of every interface. While apt runs, a policy script keeps it from
# starting (any policy script already there is put back afterwards).
POLICY=/usr/sbin/policy-rc.d
SAVED_POLICY=$STATE_DIR/policy-rc.d.saved
hold_nginx_service() {
  if [ -e "$POLICY" ]; then
    mv "$POLICY" "$SAVED_POLICY"
  fi
  cat > "$POLICY" <<EOF
#!/bin/sh
[ "\$1" = nginx ] && exit 101
[ -x "$SAVED_POLICY" ] && exec "$SAVED_POLICY" "\$@"
exit 0
EOF
  chmod 755 "$POLICY"
}
release_nginx_service() {
  if [ -e "$SAVED_POLICY" ]; then
    mv "$SAVED_POLICY" "$POLICY"
  else
    rm -f "$POLICY"
  fi
}

# Leaves the nginx service this install brought disabled at boot and stopped.
disable_nginx_service() {
  if command -v systemctl >/dev/null; then
    systemctl disable nginx >>"$APT_LOG" 2>&1 || true
    if [ -d /run/systemd/system ]; then
      systemctl stop nginx >>"$APT_LOG" 2>&1 || true
    fi
  fi
  update-rc.d nginx disable >>"$APT_LOG" 2>&1 || true
  if [ ! -d /run/systemd/system ] && [ -x /etc/init.d/nginx ]; then
    /etc/init.d/nginx stop >>"$APT_LOG" 2>&1 || true
  fi
  say "nginx's system service is disabled and stopped (the tests start nginx themselves, on 127.0.0.1)"
}

mkdir -p "$STATE_DIR"
: > "$APT_LOG"
say "updating apt's package lists (log: $APT_LOG)"
apt_quiet update -o DPkg::Lock::Timeout=600
# An nginx found here is the owner's unless an earlier run of this script put it there.
nginx_is_owners=no
if is_installed nginx-light && [ ! -f "$STATE_DIR/install-deps.sha256" ]; then
  nginx_is_owners=yes
fi
say "installing ${#PACKAGES[@]} packages and their dependencies with apt (on a fresh system about 610" \
    "packages, 10 to 15 minutes)"
hold_nginx_service
trap release_nginx_service EXIT
apt_quiet install "${APT_OPTS[@]}" "${PACKAGES[@]}"
release_nginx_service
trap - EXIT
grep -E '^[0-9]+ upgraded, [0-9]+ newly installed' "$APT_LOG" | tail -1 | sed 's/^/install-deps.sh: apt: /' || true
[ "$nginx_is_owners" = yes ] || disable_nginx_service

# V8 10.2 ships only inside libnode108, which apt will not install beside a newer Node.js:
# unpack the two packages into a prefix of our own instead.
unpack_libnode() {
  local version stamp work
  version=$(apt-cache policy libnode108 | awk '/Candidate:/ {print $2}')
  if [ -z "$version" ] || [ "$version" = "(none)" ]; then
    echo "install-deps.sh: libnode108 is not available from apt" >&2
    exit 1
  fi
  stamp="$LIBNODE_PREFIX/VERSION"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$version" ] \
     && [ -f "$LIBNODE_PREFIX/usr/lib/x86_64-linux-gnu/libnode.so.108" ] \
     && [ -f "$LIBNODE_PREFIX/usr/include/nodejs/deps/v8/include/v8.h" ]; then
    return
  fi
  work=$(mktemp -d)
  chmod 777 "$work"  # apt-get download fetches as the _apt user
  trap 'rm -rf "$work"' RETURN
  say "downloading V8 (Debian's libnode108 $version, about 50 MB)"
  (cd "$work" && apt_quiet download "libnode108=$version" "libnode-dev=$version")
  rm -rf "$LIBNODE_PREFIX"
  mkdir -p "$LIBNODE_PREFIX"
  for deb in "$work"/*.deb; do
    dpkg-deb -x "$deb" "$LIBNODE_PREFIX"
  done
  echo "$version" > "$stamp"
  echo "install-deps.sh: unpacked libnode108 $version into $LIBNODE_PREFIX"
}
unpack_libnode

# npm for the loopback test servers: scripts/test.sh installs their pinned packages (that needs
# the npm registry; nothing here does). A Node.js installed from elsewhere brings its own npm (and
# conflicts with Debian's); only a machine without npm gets Debian's.
if ! command -v npm >/dev/null; then
  say "installing Debian's npm (about 355 small packages, 3 to 5 minutes)"
  apt_quiet install "${APT_OPTS[@]}" npm
fi
say "done"

echo "$SCRIPT_SUM" > "$STATE_DIR/install-deps.sha256"
