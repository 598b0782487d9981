#!/usr/bin/env bash
# Installs what is missing, builds everything, runs every test; then the core again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/deps.sh

# Includes and links follow the areas' order before anything is built.
bash scripts/check-layers.sh
# Every tr() text of the sources is in the catalogues, none that is gone.
bash scripts/check-translations.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export CTEST_PARALLEL_LEVEL=$jobs

bash scripts/build.sh build -DQEL_WERROR=ON
# Outside test data; without it tests fail under CI=true and skip elsewhere.
bash scripts/fetch-test-data.sh || [[ "${CI:-}" != true ]]
# The end-to-end scripts drive a real window by timed keys: under a full machine a key can land
# before the window it was meant for is up. A failed test runs once more; one that fails twice fails.
ctest --test-dir build --output-on-failure -j "$jobs" --repeat until-pass:2

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
bash scripts/build.sh build-asan -DQEL_WERROR=ON -DQEL_CORE_ONLY=ON -DQEL_SANITIZE=ON -DQEL_BENCH=OFF
ctest --test-dir build-asan --output-on-failure -j "$jobs"
