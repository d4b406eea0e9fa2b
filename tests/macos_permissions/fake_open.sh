#!/bin/sh
# Stand-in for macOS's open(1): writes its argument to $TKL_FAKE_OPEN_LOG and
# answers as $TKL_FAKE_OPEN_MODE says: "ok" (status 0), "fail-first" (status 1
# for the older Security & Privacy pane), "fail" (status 1), "hang" (sleeps).
printf '%s\n' "$*" >> "$TKL_FAKE_OPEN_LOG"
case "${TKL_FAKE_OPEN_MODE:-ok}" in
  fail) exit 1 ;;
  fail-first) case "$1" in *com.apple.preference.security*) exit 1 ;; esac ;;
  hang) exec sleep 60 ;;
esac
exit 0
