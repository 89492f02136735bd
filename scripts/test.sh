#!/usr/bin/env bash
# Installs what is missing, builds every flavour and runs every test: page logic (Vitest), the
# sanitizer build's native tests, then the test build's native and end-to-end tests (the latter
# start their own Xvfb).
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

echo "== test build"
scripts/build.sh test
ctest --test-dir build/test --output-on-failure -j "$jobs"
