#!/usr/bin/env bash
# Configures and builds into build/ (or $TKL_BUILD_DIR). Extra arguments go to CMake.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TKL_BUILD_DIR:-$root/build}
# ccache keys its entries by paths relative to the project, so that a clone in
# another folder finds what an earlier build of the same sources compiled.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
generator=()
if [[ ! -f "$build/CMakeCache.txt" ]] && command -v ninja >/dev/null; then
  generator=(-G Ninja)
fi
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
# Progress lines are left out; a failed build fails the script.
set +e
cmake --build "$build" --parallel "$(nproc)" | grep -vE '^\[[0-9]+/[0-9]+\] |^ninja: no work to do'
status=${PIPESTATUS[0]}
exit "$status"
