#!/usr/bin/env bash
# What a dialog re-check costs a control at 50, 500 and 5,000 controls, in
# counts that no other load on the machine moves: instructions, reads that
# miss the first-level data cache, and reads that miss the last level the
# model holds, beside the bare-Qt floors: setting the same widgets again,
# and a hand-written refresh that compares what it kept and touches no
# widget, handed its answers or asking the engine for them as the re-check
# does. The model is this machine's (AMD EPYC, Zen 5, as its CPUID tells):
#   I1  32 KiB, 8-way;  D1 48 KiB, 12-way;  64-byte lines
#   L2   1 MiB, 8-way, a core's own        (KQ_CACHE_LEVEL=L2, the default)
#   L3  32 MiB, 16-way, shared by the 8 cores of a CCD (KQ_CACHE_LEVEL=L3)
# valgrind models two levels: the first and the one named, so a read that
# misses L2 is a cache line the core fetched from L3 or beyond. Another
# machine's levels go in KQ_CACHE_I1, KQ_CACHE_D1, KQ_CACHE_LL (size,ways,line).
# Needs valgrind and a Release build with the benchmarks
# (-DCMAKE_BUILD_TYPE=Release -DKQ_BUILD_BENCH=ON). Builds nothing.
#
#   [KQ_CACHE_LEVEL=L3] bench/client_recheck_counts.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: client_recheck_counts.sh BUILD_DIR}" && pwd)
command -v valgrind >/dev/null || { echo "client_recheck_counts.sh: needs valgrind" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
i1=${KQ_CACHE_I1:-32768,8,64}
d1=${KQ_CACHE_D1:-49152,12,64}
case ${KQ_CACHE_LEVEL:-L2} in
  L2) ll=${KQ_CACHE_LL:-1048576,8,64} ;;
  L3) ll=${KQ_CACHE_LL:-33554432,16,64} ;;
  *) echo "client_recheck_counts.sh: KQ_CACHE_LEVEL is L2 or L3" >&2; exit 1 ;;
esac

# count LABEL BENCHMARK SIZE FUNCTION [VALGRIND OPTION...]: the counts of the
# calls of FUNCTION left in the profile, a control.
count() {
  local label=$1 bench=$2 size=$3 fn=$4
  rm -f "$work"/out*
  QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind --cache-sim=yes --I1="$i1" --D1="$d1" --LL="$ll" \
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
# Callgrind leaves out the counts that end a line at zero.
totals += [0] * (len(events) - len(totals))
ir = totals[events.index("Ir")] / calls / size
d1 = totals[events.index("D1mr")] / calls / size
ll = totals[events.index("DLmr")] / calls / size
print(f"{label:<24} {size:>6} {ir:>12.0f} {d1:>10.1f} {ll:>10.1f}")
PY
}

echo "cache model: I1 $i1, D1 $d1, LL $ll (${KQ_CACHE_LEVEL:-L2}); read misses are cache lines"
printf '%-24s %6s %12s %10s %10s\n' "work (a control)" "size" "instructions" "D1 misses" "LL misses"
for size in 50 500 5000; do
  # The dialog's own first re-checks are its setup: the profile starts after.
  count "re-check" BM_DialogRecheck "$size" "bremox::control::TXDialog::RecheckDialog()" \
    --dump-after='*RecheckedDialog::RecheckedDialog*'
  count "re-check, engine calls" BM_DialogRecheckCalls "$size" "*ReplayCalls*" \
    --dump-after='*RecheckedDialog::RecheckedDialog*'
  count "calls, answers kept" BM_DialogRecheckCallsKept "$size" "*AskAndCompare*" \
    --dump-after='*RecheckedDialog::RecheckedDialog*'
  count "bare Qt floor" BM_DialogRecheckBareQt "$size" "*SetAgainTimed*"
  count "bare Qt, kept values" BM_DialogRecheckBareQtKept "$size" "*RefreshKeptTimed*"
done
