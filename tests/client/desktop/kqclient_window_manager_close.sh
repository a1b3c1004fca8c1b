#!/usr/bin/env bash
# kqclient under a real window manager on a virtual display, for what only a
# window manager does: its close of the window (here its Alt+F4) asks what the
# dialog's Exit asks; No keeps the run, Yes leaves it and the program ends
# with status 1. Skipped (77) without Xvfb, openbox or xdotool.
# usage: kqclient_window_manager_close.sh KQCLIENT KQRUN ENGINE_LIBRARY MAKE_EXAMPLE
set -u
kqclient=$1 KQRUN=$2 ENGINE=$3 MAKE_EXAMPLE=$4
# Within the test's TIMEOUT (240), with room to say why and to clean up.
DESKTOP_SECONDS=${DESKTOP_SECONDS:-210}
. "$(dirname "$0")/desktop_session.sh"
say "starting kqclient on the example"
"$kqclient" "$work/example.kqa" >"$work/out" 2>"$work/err" &
client=$!
pids+=($client)

window=""
found() {
  window=$(xdotool search --onlyvisible --name '^Bicycle configurator$' 2>/dev/null | head -1)
  [ -n "$window" ]
}
wait_for 90 found || fail "no window titled Bicycle configurator"
found
# The window starts at 800x600 and fits itself to the first dialog.
first_dialog() {
  local size
  size=$(xdotool getwindowgeometry "$window" | sed -n 's/^ *Geometry: //p')
  [ -n "$size" ] && [ "$size" != 800x600 ]
}
say "waiting for the first dialog"
wait_for 60 first_dialog || fail "the first dialog was not shown"

box=""
# The question takes the focus from the main window.
question_up() {
  box=$(xdotool getactivewindow 2>/dev/null)
  [ -n "$box" ] && [ "$box" != "$window" ]
}
close_and_answer() {
  say "closing the window, answering $1"
  xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
  wait_for 30 question_up || fail "closing the window asked nothing"
  question_up
  xdotool windowactivate --sync "$box" key "$1"
}

# No: the run goes on.
close_and_answer Escape
sleep 2
kill -0 "$client" 2>/dev/null || fail "the run ended after No"

# Yes: the run is left, and not well.
close_and_answer Return
wait_for 60 eval '! kill -0 "$client"' || fail "the program did not end after Yes"
wait "$client"
status=$?
[ "$status" -eq 1 ] || fail "exit status $status, not 1: $(cat "$work/err")"
say "passed"
