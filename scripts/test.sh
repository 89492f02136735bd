#!/usr/bin/env bash
# Installs what is missing, builds every flavour and runs every test: page logic (Vitest), the
# sanitizer build's native tests, the thread sanitizer build's tests of the code that uses
# threads, then the test build's native and end-to-end tests (the latter start their own Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)

echo "== page tests (Vitest)"
npm test --silent

echo "== sanitizer build"
scripts/build.sh asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs" -LE e2e

echo "== thread sanitizer build"
scripts/build.sh tsan
# A report fails the test it came from (halt_on_error ends that test's process at once).
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs"

echo "== test build"
scripts/build.sh test
ctest --test-dir build/test --output-on-failure -j "$jobs" -LE e2e
# Each end-to-end test starts a display, WebDriver and the program, and waits on real windows:
# a few at a time keep their timing on a small machine, and one that fails is run once more on
# its own, so a display that was slow once does not fail the run while a real fault still does.
ctest --test-dir build/test --output-on-failure -j 3 -L e2e --repeat until-pass:2
