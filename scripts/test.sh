#!/usr/bin/env bash
# Installs what the program and its tests need, builds with warnings as errors
# and runs the whole suite, then the suite again under the sanitizers. Tests
# that need a screen start their own Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TKL_BUILD_DIR:-$root/build}
"$root/scripts/deps.sh" --test
"$root/scripts/check_format.sh"
# Line tables (-g1) are all a failing test's backtrace needs, and they build in
# about two thirds of the time of full debug information.
"$root/scripts/build.sh" -DTKL_WERROR=ON -DTKL_BUILD_TESTS=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
(cd "$build" && ctest --output-on-failure --parallel 2 --timeout 600 "$@")

# The suite once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer at -O1 (as the sanitizers advise) in a folder of
# its own ($TKL_SANITIZE_BUILD_DIR, else build-asan), without the tests that
# drive the built program as a user would or run on a whole Wayland desktop:
# those ran above, and the code they reach runs in the units' tests.
# TKL_SKIP_SANITIZERS=1 leaves this step out.
if [[ "${TKL_SKIP_SANITIZERS:-0}" != 1 ]]; then
  sanitize_build=${TKL_SANITIZE_BUILD_DIR:-$root/build-asan}
  TKL_BUILD_DIR=$sanitize_build "$root/scripts/build.sh" -DTKL_WERROR=ON -DTKL_BUILD_TESTS=ON \
    -DTKL_BUILD_BENCH=OFF -DTKL_BUILD_E2E_TESTS=OFF -DTKL_SANITIZE=ON \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
  # The tests on a whole Wayland desktop (label wayland) drive the desktop's own
  # programs more than ours: they too run once, above.
  (cd "$sanitize_build" && ctest --output-on-failure --parallel 2 --timeout 600 -LE wayland "$@")
fi
