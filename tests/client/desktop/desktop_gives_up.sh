#!/usr/bin/env bash
# A desktop script whose program never shows what it waits for gives up
# within its whole time (DESKTOP_SECONDS), failing with what it waited for,
# long before the test runner's limit would kill it without a word. The
# program here is one that shows nothing and ends at once.
# Skipped (77) without Xvfb, openbox or xdotool.
# usage: desktop_gives_up.sh KQRUN ENGINE_LIBRARY MAKE_EXAMPLE
set -u
here=$(dirname "$0")
start=$SECONDS
out=$(DESKTOP_SECONDS=4 bash "$here/kqclient_chooser_again.sh" true "$1" "$2" "$3" 2>&1)
status=$?
took=$((SECONDS - start))
echo "$out"
[ "$status" -eq 77 ] && exit 77
[ "$status" -eq 1 ] || { echo "FAILED: status $status, not 1"; exit 1; }
((took <= 20)) || { echo "FAILED: gave up after ${took}s, its whole time being 4s"; exit 1; }
grep -q "gave up after [0-9]*s waiting for: shown Choose the knowledge application to run" \
  <<<"$out" || { echo "FAILED: it did not say what it waited for"; exit 1; }
grep -q "FAILED after [0-9]*s of 4: no chooser (first)" <<<"$out" ||
  { echo "FAILED: it did not say which step failed"; exit 1; }
echo "passed"
