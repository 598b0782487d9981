#!/usr/bin/env bash
# Builds the application, its plug-ins and every test binary under AddressSanitizer and
# UndefinedBehaviorSanitizer in a tree of their own, runs all but the slow tests, and fails on any
# report, also one from a child process whose exit no test looks at. By hand, not in CI: the tree
# takes long to build, and CI runs the core alone under the sanitizers (scripts/test.sh).
# Usage: scripts/test-sanitized-app.sh [build-dir] [extra cmake args...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build-asan-app}
shift || true
cd "$root"
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

# Every report goes to a file of its own (one per process), so none is lost in a test's output
# or in a child run that was only killed; the tests are also run while building, to list them.
reports=$dir/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
export QT_QPA_PLATFORM=offscreen
# The end-to-end programs run on a virtual X display. Without GL integration Qt loads no Mesa
# driver: the driver keeps its allocations in its own globals and is unloaded at exit, so they
# are reported as leaks from an unknown module that no suppression can name.
export QT_XCB_GL_INTEGRATION=${QT_XCB_GL_INTEGRATION:-none}
# handle_sigbus=0: the death tests of the mapping guard end a child by a fault on purpose, and
# the kernel's own ending is what they expect. new_delete_type_mismatch=0: Qt WebEngine's Chromium
# frees with sized deletes of another type inside the library, not in our code (the core's
# sanitized run in CI keeps the check). The suppressions name interceptors met in libraries only.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:handle_sigbus=0:new_delete_type_mismatch=0:suppressions=$root/scripts/asan-third-party.supp:log_path=$reports/asan}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan}
# Qt, fontconfig and the graphics libraries keep what they allocate until exit; the file names
# only their frames.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan-third-party.supp:print_suppressions=0}

bash scripts/fetch-test-data.sh || [[ "${CI:-}" != true ]]

start=$(date +%s)
status=0
# Listing the tests while building starts the binaries: their leaks count when they run.
ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0 \
  bash scripts/build.sh "$dir" -DQEL_SANITIZE=ON -DQEL_BENCH=OFF "$@" || status=$?
built=$(date +%s)
if [[ $status -eq 0 ]]; then
  # The core's slow test runs under the sanitizers in CI.
  ctest --test-dir "$dir" --output-on-failure -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}" -LE slow || status=$?
fi
echo "sanitized app: build $((built - start)) s, tests $(($(date +%s) - built)) s"

shopt -s nullglob
found=("$reports"/*)
if [[ ${#found[@]} -gt 0 ]]; then
  echo "${#found[@]} sanitizer report(s) in $reports:"
  for report in "${found[@]}"; do
    echo "== $report"
    head -n 40 "$report"
  done
  status=1
fi
exit "$status"
