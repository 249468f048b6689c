#!/usr/bin/env bash
# Builds and tests everything: the layer check of the includes, release build and all tests, the
# ASan+UBSan run, the TSan run of the threading tests, every fuzz target for a bounded time, and a
# smoke run of each benchmark. Installs the dependencies first when the install script changed
# since its last run (the same record scripts/run.sh uses), and the test servers' pinned npm
# packages. A failing stage does not stop the later ones; the last line sums up every stage, and
# the exit status is non-zero when any failed.
#   FUZZ_SECONDS   time per fuzz target (default 20)
#   JOBS           parallel build jobs, and fuzz targets run at once (default: all cores)
#   TEST_JOBS      parallel test jobs (default: JOBS + 2; many tests wait on servers and programs)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
TEST_JOBS=${TEST_JOBS:-$((JOBS + 2))}
FUZZ_SECONDS=${FUZZ_SECONDS:-20}
# Sanitizer reports name functions and lines through LLVM's symbolizer (installed with llvm-14).
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer || true)}

step() { printf '\n=== %s ===\n' "$*"; }

# Asks for root only when the install is not current: the record is readable by anyone.
install_deps() {
  bash scripts/install-deps.sh --check && return 0
  if [ "$(id -u)" -eq 0 ]; then
    bash scripts/install-deps.sh --if-changed
  else
    sudo bash scripts/install-deps.sh --if-changed
  fi
}

# The loopback test servers' pinned npm packages (needs the npm registry; scripts/run.sh does
# not). A fresh clone has no node_modules even when the installed packages are current.
install_test_servers() {
  local lock dir
  for lock in tests/servers/*/package-lock.json; do
    [ -e "$lock" ] || continue
    dir=$(dirname "$lock")
    [ -d "$dir/node_modules" ] && [ "$dir/node_modules/.package-lock.json" -nt "$lock" ] && continue
    if ! (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null); then
      echo "test.sh: npm ci failed in $dir (it needs the npm registry)" >&2
      return 1
    fi
  done
}

# The sanitizer and fuzz builds keep line tables only (-g1 for -g): their reports still name every
# frame's file and line, and they compile in little more than half the time. They optimise at -O1,
# the level the sanitizers are meant for: GCC's instrumented -O2 took 1.4 times as long to build.
SANITIZER_BUILD=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELAMO_BUILD_BENCH=OFF
                 "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
                 "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")

configure() {  # configure DIR [cmake args...]
  local dir=$1; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
}

# Includes go down the layers of docs/design.md, apart from the upward ones it lists.
run_layers() {
  step "layer check"
  python3 scripts/check-layers.py
}

run_release() {
  step "release build and tests"
  configure build/release -DCMAKE_BUILD_TYPE=Release
  cmake --build build/release -j "$JOBS"
  ctest --test-dir build/release --output-on-failure -j "$TEST_JOBS"
}

run_asan() {
  step "ASan + UBSan"
  configure build/asan "${SANITIZER_BUILD[@]}" -DVELAMO_SANITIZE=address
  cmake --build build/asan -j "$JOBS"
  # Many tests load the GL driver (the program, the application, windows, the web engine, the
  # WebGL scripts and the trace replay). With glibc 2.36-9+deb12u15 LeakSanitizer's exit-time
  # tracer can crash on the dynamic-TLS range a dlopen'ed GL driver leaves ("Tracer caught signal
  # 11"), more often on a busy machine. Leak checking stays on; only ASan's interception of
  # __tls_get_addr is off.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp" \
    ctest --test-dir build/asan --output-on-failure -j "$TEST_JOBS" -LE release-only
}

run_tsan() {
  step "TSan (threading tests)"
  configure build/tsan "${SANITIZER_BUILD[@]}" -DVELAMO_SANITIZE=thread
  cmake --build build/tsan -j "$JOBS"
  # Races inside uninstrumented libraries only (OpenAL, fontconfig/Pango, V8): tests/tsan.supp.
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/tests/tsan.supp" \
    ctest --test-dir build/tsan --output-on-failure -j "$TEST_JOBS" -L threading
}

run_fuzz() {
  step "fuzz targets (${FUZZ_SECONDS}s each)"
  CC=clang CXX=clang++ configure build/fuzz "${SANITIZER_BUILD[@]}" -DVELAMO_FUZZ=ON
  local targets
  targets=$(cd tests/fuzz && ls fuzz_*.cpp 2>/dev/null | sed 's/\.cpp$//')
  [ -n "$targets" ] || return 0
  # shellcheck disable=SC2086
  cmake --build build/fuzz -j "$JOBS" --target $targets
  # Parsers of URLs, header records and WebSocket frames (the debugger's, Socket.IO's) must see
  # long inputs: without a bound of its own libFuzzer keeps inputs under 4096 bytes.
  local -A max_len=([uri]=262144 [http_cookie]=262144 [inspector_socket]=262144 [socketio_packet]=262144)
  local t running=0 status=0
  for t in $targets; do
    if [ "$running" -ge "$JOBS" ]; then
      wait -n || status=1
      running=$((running - 1))
    fi
    fuzz_one "$t" ${max_len[${t#fuzz_}]:+-max_len=${max_len[${t#fuzz_}]}} &
    running=$((running + 1))
  done
  while [ "$running" -gt 0 ]; do
    wait -n || status=1
    running=$((running - 1))
  done
  return "$status"
}

# fuzz_one TARGET [libFuzzer flags...]: runs one target from a copy of its seed corpus; prints the
# end of its log when it fails.
fuzz_one() {
  local t=$1 corpus
  shift
  corpus=$(mktemp -d)
  cp -r "tests/fixtures/fuzz/${t#fuzz_}/." "$corpus/" 2>/dev/null || true
  echo "-- $t"
  if ! UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "build/fuzz/tests/fuzz/$t" -max_total_time="$FUZZ_SECONDS" -print_final_stats=0 "$@" \
      -close_fd_mask=3 "$corpus" > "build/fuzz/$t.log" 2>&1; then
    tail -50 "build/fuzz/$t.log"
    rm -rf "$corpus"
    return 1
  fi
  rm -rf "$corpus"
}

# Each bench removes what it made: a folder of its own left in /tmp fails the stage.
run_bench_smoke() {
  step "benchmark smoke run"
  local b marker left
  marker=$(mktemp)
  for b in build/release/bench/*_bench; do
    [ -x "$b" ] || continue
    echo "-- $b"
    touch "$marker"
    "$b" --benchmark_min_time=0.01 > "$b.log" 2>&1 || { cat "$b.log"; rm -f "$marker"; return 1; }
    left=$(find /tmp /dev/shm -maxdepth 1 -name 'velamo*bench*' -newer "$marker" 2>/dev/null)
    if [ -n "$left" ]; then
      echo "test.sh: $b left behind: $left" >&2
      rm -f "$marker"
      return 1
    fi
  done
  rm -f "$marker"
}

# One line naming every stage and its outcome, printed on every exit.
STAGES=(install layers release asan tsan fuzz bench)
declare -A STAGE_NAME=([install]="install" [layers]="layers" [release]="release" [asan]="ASan+UBSan" [tsan]="TSan"
                       [fuzz]="fuzz" [bench]="benchmark smoke")
declare -A OUTCOME=()
# Where a stage's ctest records the tests that failed (its list is the summary's when it fails).
declare -A STAGE_BUILD=([release]=build/release [asan]=build/asan [tsan]=build/tsan)
failed_tests() {  # failed_tests KEY: "; failed: A, B" from the stage's last ctest run
  local log="${STAGE_BUILD[$1]:-}/Testing/Temporary/LastTestsFailed.log"
  [ -n "${STAGE_BUILD[$1]:-}" ] && [ -s "$log" ] || return 0
  printf ' (%s)' "$(cut -d: -f2- "$log" | paste -sd, - | sed 's/,/, /g')"
}
summary() {
  local line="" s
  for s in "${STAGES[@]}"; do
    line+="${line:+, }${STAGE_NAME[$s]} ${OUTCOME[$s]:-not run}"
    [ "${OUTCOME[$s]:-}" = failed ] && line+=$(failed_tests "$s")
  done
  printf '\ntest.sh: %s\n' "$line"
}
trap summary EXIT

failed=0
# stage KEY FUNCTION...: runs the functions in a subshell of their own, where `set -e` holds (it
# does not inside an `if`), records the outcome and goes on.
stage() {
  local key=$1 status=0
  shift
  rm -f "${STAGE_BUILD[$key]:-.}/Testing/Temporary/LastTestsFailed.log"
  set +e
  (set -e; for f in "$@"; do "$f"; done)
  status=$?
  set -e
  if [ "$status" -eq 0 ]; then
    OUTCOME[$key]=passed
  else
    OUTCOME[$key]=failed
    failed=1
  fi
  return 0
}

stage install install_deps install_test_servers
# Nothing builds without the install.
[ "${OUTCOME[install]}" = passed ] || exit 1
stage layers run_layers
stage release run_release
stage asan run_asan
stage tsan run_tsan
stage fuzz run_fuzz
# The benchmarks are the release build's.
[ "${OUTCOME[release]}" = passed ] && stage bench run_bench_smoke
exit "$failed"
