#!/usr/bin/env bash
# kqclient's time to its first painted dialog and its peak memory, against a
# minimal Qt program that paints a dialog of the same kinds of widgets
# (bench/peers/minimal_qt_dialog.cpp). Both run offscreen, end by writing a
# PNG of the window once the dialog has painted, and are started N times,
# interleaved (the order turns each round); the medians are printed.
#
#   bench/client_startup.sh BUILD_DIR [N]
#
# BUILD_DIR is a build folder with kqclient, kqrun, the engine library, the
# example application and minimal_qt_dialog built (a Release build for
# figures). Nothing is built here.
set -euo pipefail
build=$(cd "${1:?usage: client_startup.sh BUILD_DIR [N]}" && pwd)
n=${2:-15}
for f in tools/kqclient tools/kqrun server/libkqserver.so examples/example.kqa bench/minimal_qt_dialog; do
  [[ -e "$build/$f" ]] || { echo "client_startup.sh: $build/$f is missing" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KQ_REGISTRY=$work/registry.ini
"$build/tools/kqrun" register "$build/server/libkqserver.so" >/dev/null
cp "$build/examples/example.kqa" "$work/"

# Wall microseconds and peak resident kB of one run, on one line (Python's
# rusage of its one child: no time(1) needed).
measure() {
  python3 -c '
import resource, subprocess, sys, time
start = time.monotonic_ns()
with open(sys.argv[1], "w") as err:
    done = subprocess.run(sys.argv[2:], stdout=subprocess.DEVNULL, stderr=err)
end = time.monotonic_ns()
if done.returncode != 0:
    sys.exit(1)
print((end - start) // 1000, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
' "$work/err" "$@" || { echo "client_startup.sh: $* failed:" >&2; cat "$work/err" >&2; exit 1; }
}
client() { measure "$build/tools/kqclient" --screenshot "$work/client.png" "$work/example.kqa"; }
peer() { measure "$build/bench/minimal_qt_dialog" "$work/peer.png"; }

client >/dev/null  # the first start fills the caches of both
peer >/dev/null
: >"$work/client" >"$work/peer"
for ((i = 0; i < n; i++)); do
  if ((i % 2)); then
    client >>"$work/client"; peer >>"$work/peer"
  else
    peer >>"$work/peer"; client >>"$work/client"
  fi
done
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
ct=$(cut -d' ' -f1 "$work/client" | median); pt=$(cut -d' ' -f1 "$work/peer" | median)
cm=$(cut -d' ' -f2 "$work/client" | median); pm=$(cut -d' ' -f2 "$work/peer" | median)
awk -v ct="$ct" -v pt="$pt" -v cm="$cm" -v pm="$pm" -v n="$n" 'BEGIN {
  printf "%-34s %10.1f ms  peer %10.1f ms  ratio %5.2f  (median of %d)\n", "kqclient first painted dialog", ct / 1000, pt / 1000, ct / pt, n
  printf "%-34s %10.1f MB  peer %10.1f MB  +%.1f MB\n", "kqclient peak resident memory", cm / 1024, pm / 1024, (cm - pm) / 1024
}'
