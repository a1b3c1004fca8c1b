# Sourced by the desktop scripts: a virtual display of its own with openbox
# on it, the engine registered in a registry of the run's folder, and the
# example written there. Expects KQRUN, ENGINE and MAKE_EXAMPLE set; sets
# work, pids (killed at exit), DISPLAY and KQ_REGISTRY, and defines fail and
# wait_for. Skips (77) without Xvfb, openbox or xdotool.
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

# Every wait is for a condition, never a fixed time, so that a loaded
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
"$KQRUN" register "$ENGINE" >/dev/null || fail "cannot register the engine"
"$MAKE_EXAMPLE" "$work/example.kqa" >/dev/null || fail "cannot write the example"
