# Sourced by the desktop scripts: a virtual display of its own with openbox
# on it, the engine registered in a registry of the run's folder, and the
# example written there. Expects KQRUN, ENGINE and MAKE_EXAMPLE set, and
# DESKTOP_SECONDS, the script's whole time, kept below the test's TIMEOUT so
# that the script says what it waited for before the test runner kills it
# without a word. Sets work, pids (killed at exit), DISPLAY and KQ_REGISTRY,
# and defines say, fail and wait_for. Skips (77) without Xvfb, openbox or
# xdotool.
for tool in Xvfb openbox xdotool; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done

# Every wait ends by this time, on the clock: a loaded machine makes each
# look slower, so a count of looks would run far past its seconds.
deadline=$((SECONDS + ${DESKTOP_SECONDS:-100}))
# What the script is doing, with the seconds so far: the log of a test the
# runner kills still tells where it was.
say() { echo "[${SECONDS}s] $*"; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  # A program that does not go within seconds is killed: the cleanup, too,
  # ends on the clock.
  local end=$((SECONDS + 5))
  for pid in "${pids[@]}"; do
    while kill -0 "$pid" 2>/dev/null && ((SECONDS < end)); do sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
  done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED after ${SECONDS}s of ${DESKTOP_SECONDS:-100}: $*"
  echo "windows on the display:"
  xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null
  echo "the program's errors:"
  cat "$work/err" 2>/dev/null
  exit 1
}

# Every wait is for a condition, never a fixed time, so that a loaded
# machine only makes the test slower. wait_for SECONDS COMMAND... looks until
# COMMAND holds, for at most SECONDS and never past the deadline; when it
# gives up it says what it waited for and how long.
wait_for() {
  local limit=$1
  shift
  local left=$((deadline - SECONDS))
  ((limit > left)) && limit=$((left > 0 ? left : 0))
  local end=$((SECONDS + limit))
  while :; do
    "$@" >/dev/null 2>&1 && return 0
    ((SECONDS < end)) || break
    sleep 0.1
  done
  say "gave up after ${limit}s waiting for: $*"
  return 1
}

# A display of its own: Xvfb names the first free one.
say "starting Xvfb and openbox"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
wait_for 60 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=:$(cat "$work/display")
HOME=$work openbox >/dev/null 2>&1 &
pids+=($!)
# The window manager is up once it answers for the root window's desktops.
wait_for 60 xdotool get_desktop || fail "openbox did not start"

say "registering the engine and writing the example"
export KQ_REGISTRY=$work/registry.ini
"$KQRUN" register "$ENGINE" >/dev/null || fail "cannot register the engine"
"$MAKE_EXAMPLE" "$work/example.kqa" >/dev/null || fail "cannot write the example"
