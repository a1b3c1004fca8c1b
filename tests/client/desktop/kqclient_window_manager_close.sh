#!/usr/bin/env bash
# kqclient under a real window manager on a virtual display, for what only a
# window manager does: its close of the window (here its Alt+F4) asks what the
# dialog's Exit asks; No keeps the run, Yes leaves it and the program ends
# with status 1. Skipped (77) without Xvfb, openbox or xdotool.
# usage: kqclient_window_manager_close.sh KQCLIENT KQRUN ENGINE_LIBRARY MAKE_EXAMPLE
set -u
kqclient=$1 kqrun=$2 engine=$3 make_example=$4
for tool in Xvfb openbox xdotool; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*"
  xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null
  cat "$work/err" 2>/dev/null
  exit 1
}

# Every wait below is for a condition, never a fixed time, so that a loaded
# machine only makes the test slower. wait_for SECONDS COMMAND...
wait_for() {
  local tries=$(($1 * 10))
  shift
  for _ in $(seq "$tries"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

# A display of its own: Xvfb names the first free one.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
wait_for 60 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=:$(cat "$work/display")
HOME=$work openbox >/dev/null 2>&1 &
pids+=($!)
# The window manager is up once it answers for the root window's desktops.
wait_for 60 xdotool get_desktop || fail "openbox did not start"

export KQ_REGISTRY=$work/registry.ini
"$kqrun" register "$engine" >/dev/null || fail "cannot register the engine"
"$make_example" "$work/example.kqa" >/dev/null || fail "cannot write the example"
"$kqclient" "$work/example.kqa" >"$work/out" 2>"$work/err" &
client=$!
pids+=($client)

window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Bicycle configurator$' | head -1)
[ -n "$window" ] || fail "no window titled Bicycle configurator"
# The window starts at 800x600 and fits itself to the first dialog.
first_dialog() {
  local size
  size=$(xdotool getwindowgeometry "$window" | sed -n 's/^ *Geometry: //p')
  [ -n "$size" ] && [ "$size" != 800x600 ]
}
wait_for 60 first_dialog || fail "the first dialog was not shown"

close_and_answer() {
  xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
  local box=""
  for _ in $(seq 300); do
    # The question takes the focus from the main window.
    box=$(xdotool getactivewindow 2>/dev/null)
    [ -n "$box" ] && [ "$box" != "$window" ] && break
    box=""
    sleep 0.1
  done
  [ -n "$box" ] || fail "closing the window asked nothing"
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
echo "passed"
