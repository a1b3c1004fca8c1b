#!/usr/bin/env bash
# kqclient started from a desktop menu (no APP, no terminal) on a virtual
# display with a window manager: it offers the file chooser; a chosen file
# that is not an application is named in a box, and then the chooser comes
# again (the program goes on); the example chosen then runs in the window.
# Skipped (77) without Xvfb, openbox or xdotool.
# usage: kqclient_chooser_again.sh KQCLIENT KQRUN ENGINE_LIBRARY MAKE_EXAMPLE
set -u
kqclient=$1 KQRUN=$2 ENGINE=$3 MAKE_EXAMPLE=$4
# Within the test's TIMEOUT (300), with room to say why and to clean up.
DESKTOP_SECONDS=${DESKTOP_SECONDS:-270}
. "$(dirname "$0")/desktop_session.sh"
printf 'not an application\n' >"$work/notes.kqa"

# As a menu entry starts it: no terminal for input or errors.
say "starting kqclient without an application"
"$kqclient" </dev/null >"$work/out" 2>"$work/err" &
client=$!
pids+=($client)

chooser_title='Choose the knowledge application to run'
# A window of that name is up. Searched again each time: a window that goes
# while xdotool looks at it fails that one search only.
shown() {
  xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 | grep -q .
}
chooser_active() {
  xdotool getactivewindow getwindowname 2>/dev/null | grep -q "$chooser_title"
}
# choose FILE WHAT OUTCOME...: types FILE into the chooser (its name field has
# the focus), opens it, and waits for the command OUTCOME to hold. On a loaded
# machine a typed name has been seen to arrive short; while the chooser is
# still up without the outcome, the whole field is typed again.
choose() {
  local file=$1 what=$2
  shift 2
  say "waiting for the chooser ($what)"
  wait_for 90 shown "$chooser_title" || fail "no chooser ($what)"
  for try in 1 2 3; do
    # Typed only once the chooser has the keyboard.
    wait_for 60 chooser_active || fail "the chooser does not take the keyboard ($what)"
    sleep 0.5
    say "typing $file into the chooser ($what, try $try)"
    xdotool key ctrl+a
    xdotool type --delay 5 "$file"
    xdotool key Return
    wait_for 20 "$@" && return 0
    # The chooser took the name: the outcome is only slow.
    shown "$chooser_title" || break
  done
  wait_for 90 "$@"
}

choose "$work/notes.kqa" "first" grep -q 'notes.kqa": it is not an application file' "$work/err" ||
  fail "no error for the text file"
# The error box: the file named, in a sentence.
say "waiting for the error box"
wait_for 60 shown '^kqclient$' || fail "no error box"
box_active() { xdotool getactivewindow getwindowname 2>/dev/null | grep -q '^kqclient$'; }
wait_for 60 box_active || fail "the error box does not take the keyboard"
xdotool key Return
# The program goes on, and offers the chooser again.
sleep 1
kill -0 "$client" 2>/dev/null || fail "the program ended after the error"
choose "$work/example.kqa" "again" shown '^Bicycle configurator$' ||
  fail "the example chosen second did not open"
kill "$client"
say "passed"
