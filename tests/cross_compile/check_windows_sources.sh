#!/usr/bin/env bash
# check_windows_sources.sh <mingw g++> <list>
# Compiles each source of <list> (lines "<source><TAB><response file>") for
# Windows in syntax-only mode; prints the errors of every failing source and
# fails when there is one. An empty list fails too: it means nothing was noted.
set -uo pipefail
compiler=$1
list=$2
if ! command -v "$compiler" >/dev/null; then
  echo "$compiler not found: install g++-mingw-w64-x86-64-posix (scripts/deps.sh --test)" >&2
  exit 1
fi
if [[ ! -s "$list" ]]; then
  echo "no Windows sources listed in $list" >&2
  exit 1
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export compiler out
# shellcheck disable=SC2016
awk -F'\t' '{ print NR "\t" $1 "\t" $2 }' "$list" |
  xargs -P "$(nproc)" -d '\n' -n 1 bash -c '
    IFS=$'"'"'\t'"'"' read -r n source flags <<<"$1"
    if ! "$compiler" -std=c++20 -fsyntax-only -DUNICODE -D_UNICODE @"$flags" "$source" >"$out/$n.log" 2>&1; then
      { echo "== $source"; cat "$out/$n.log"; } >"$out/$n.failed"
    fi' _
count=$(wc -l <"$list")
failed=("$out"/*.failed)
if [[ -e "${failed[0]}" ]]; then
  cat "${failed[@]}"
  echo "${#failed[@]} of $count Windows sources do not compile" >&2
  exit 1
fi
echo "$count Windows sources compile"
