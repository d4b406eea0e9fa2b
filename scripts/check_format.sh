#!/usr/bin/env bash
# Fails when a tracked C++ or Objective-C++ file differs from .clang-format.
# With --fix, formats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.mm')
if [[ "${1:-}" == "--fix" ]]; then
  clang-format -i "${files[@]}"
  exit 0
fi
drift=()
for f in "${files[@]}"; do
  clang-format "$f" | cmp -s - "$f" || drift+=("$f")
done
if [[ ${#drift[@]} -gt 0 ]]; then
  echo "These files differ from .clang-format (scripts/check_format.sh --fix formats them):" >&2
  printf '  %s\n' "${drift[@]}" >&2
  exit 1
fi
