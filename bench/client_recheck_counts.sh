#!/usr/bin/env bash
# What a dialog re-check costs a control at 50, 500 and 5,000 controls, in
# counts that no other load on the machine moves: instructions, and reads
# that miss a last-level cache of 1 MiB (a core's own cache on most
# machines), beside the bare-Qt floor setting the same widgets again.
# Needs valgrind and a Release build with the benchmarks
# (-DCMAKE_BUILD_TYPE=Release -DKQ_BUILD_BENCH=ON). Builds nothing.
#
#   bench/client_recheck_counts.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: client_recheck_counts.sh BUILD_DIR}" && pwd)
command -v valgrind >/dev/null || { echo "client_recheck_counts.sh: needs valgrind" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# count LABEL BENCHMARK SIZE FUNCTION [VALGRIND OPTION...]: the counts of the
# calls of FUNCTION left in the profile, a control.
count() {
  local label=$1 bench=$2 size=$3 fn=$4
  rm -f "$work"/out*
  QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind --cache-sim=yes --LL=1048576,8,64 \
    --toggle-collect="$fn" "${@:5}" --callgrind-out-file="$work/out" \
    "$build/bench/bench_client_growth" --benchmark_filter="^$bench/$size\$" \
    --benchmark_repetitions=1 --benchmark_min_time=2 >"$work/log" 2>&1 ||
    { echo "client_recheck_counts.sh: $bench/$size failed:" >&2; tail "$work/log" >&2; exit 1; }
  python3 - "$work/out" "$fn" "$label" "$size" <<'PY'
import fnmatch, re, sys
path, pattern, label, size = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
events, totals, names, calls, target = [], None, {}, 0, None
for line in open(path, errors="replace"):
    if line.startswith("events:"):
        events = line.split()[1:]
    elif line.startswith("totals:"):
        totals = [int(v) for v in line.split()[1:]]
    m = re.match(r"c?fn=\((\d+)\)(?: (.*))?", line)
    if m:
        if m.group(2):
            names[m.group(1)] = m.group(2)
        target = m.group(1) if line.startswith("cfn=") else None
    elif target and line.startswith("calls="):
        if fnmatch.fnmatch(names.get(target, ""), pattern):
            calls += int(line.split("=")[1].split()[0])
        target = None
if not totals or not calls:
    sys.exit(f"{label} {size}: no calls in the profile")
ir = totals[events.index("Ir")] / calls / size
misses = totals[events.index("DLmr")] / calls / size
print(f"{label:<22} {size:>6} {ir:>12.0f} {misses:>14.1f}")
PY
}

printf '%-22s %6s %12s %14s\n' "work" "size" "instructions" "LL read misses"
for size in 50 500 5000; do
  # The dialog's own first re-checks are its setup: the profile starts after.
  count "re-check" BM_DialogRecheck "$size" "bremox::control::TXDialog::RecheckDialog()" \
    --dump-after='*RecheckedDialog::RecheckedDialog*'
  count "re-check, engine calls" BM_DialogRecheckCalls "$size" "*ReplayCalls*" \
    --dump-after='*RecheckedDialog::RecheckedDialog*'
  count "bare Qt floor" BM_DialogRecheckBareQt "$size" "*SetAgainTimed*"
done
