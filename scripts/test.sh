#!/usr/bin/env bash
# Installs what the program and its tests need, builds with warnings as errors
# and runs the whole suite. Tests that need a screen start their own Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TKL_BUILD_DIR:-$root/build}
"$root/scripts/deps.sh" --test
"$root/scripts/check_format.sh"
"$root/scripts/build.sh" -DTKL_WERROR=ON -DTKL_BUILD_TESTS=ON
cd "$build"
ctest --output-on-failure --parallel 2 --timeout 600 "$@"
