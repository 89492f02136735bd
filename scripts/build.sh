#!/usr/bin/env bash
# Configures and builds one flavour of the program: release (what users run), test (warnings as
# errors, WebDriver allowed), asan (test build with AddressSanitizer + UndefinedBehaviorSanitizer)
# or tsan (ThreadSanitizer; the program and the tests of the code that uses threads).
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-release}
case "$flavour" in
  release) flags=(-DCMAKE_BUILD_TYPE=Release -DTWINSIFT_BUILD_TESTS=OFF -DTWINSIFT_BUILD_BENCH=OFF) ;;
  test) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTWINSIFT_WERROR=ON -DTWINSIFT_AUTOMATION=ON) ;;
  asan) flags=(-DCMAKE_BUILD_TYPE=Debug -DTWINSIFT_WERROR=ON -DTWINSIFT_AUTOMATION=ON -DTWINSIFT_SANITIZE=ON
               -DTWINSIFT_BUILD_BENCH=OFF) ;;
  tsan) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTWINSIFT_WERROR=ON -DTWINSIFT_AUTOMATION=ON -DTWINSIFT_TSAN=ON
               -DTWINSIFT_BUILD_BENCH=OFF) ;;
  *) echo "usage: scripts/build.sh [release|test|asan|tsan]" >&2; exit 2 ;;
esac
cmake -S . -B "build/$flavour" -G Ninja "${flags[@]}" >/dev/null
if [ "$flavour" = tsan ]; then
  cmake --build "build/$flavour" --target tsan_tests
else
  cmake --build "build/$flavour"
fi
