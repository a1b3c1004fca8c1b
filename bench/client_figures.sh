#!/usr/bin/env bash
# The client's speed figures, each beside its peer, from a Release build with
# the benchmarks (-DCMAKE_BUILD_TYPE=Release -DKQ_BUILD_BENCH=ON). Builds
# nothing. Each pair is run R times, interleaved (the order turns each
# round), one benchmark per process; the medians and their ratio are printed,
# with the lowest and highest of the rounds' own ratios.
# KQ_BENCH_MIN_TIME (seconds) shortens each benchmark: the test command's
# smoke pass runs each once to see that it still runs.
#
#   bench/client_figures.sh BUILD_DIR [R]
set -euo pipefail
build=$(cd "${1:?usage: client_figures.sh BUILD_DIR [R]}" && pwd)
rounds=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The real time of one benchmark (milliseconds per iteration), or a counter.
run() {  # program filter [counter...]
  local out=$work/out.json
  "$build/bench/$1" --benchmark_filter="^$2(/.*)?\$" --benchmark_out="$out" \
    --benchmark_out_format=json ${KQ_BENCH_MIN_TIME:+--benchmark_min_time=$KQ_BENCH_MIN_TIME} \
    >/dev/null 2>"$work/err" ||
    { echo "client_figures.sh: $1 $2 failed:" >&2; cat "$work/err" >&2; exit 1; }
  python3 - "$out" "${@:3}" <<'PY'
import json, sys
b = [x for x in json.load(open(sys.argv[1]))["benchmarks"] if x.get("run_type") == "iteration"]
if not b or b[0].get("error_occurred"):
    sys.exit("benchmark failed: " + (b[0].get("error_message", "") if b else "no result"))
x = b[0]
if sys.argv[2:]:
    print(" ".join(str(x[c]) for c in sys.argv[2:]))
else:
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[x["time_unit"]]
    print(x["real_time"] * scale)
PY
}
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
# The lowest and highest of the rounds' own ratios (files a and b, a round a line).
spread() {
  paste "$work/a" "$work/b" | awk 'NR == 1 || $1 / $2 < lo {lo = $1 / $2} NR == 1 || $1 / $2 > hi {hi = $1 / $2}
    END {printf "[%.2f-%.2f]", lo, hi}'
}

# figure: label program benchmark peer-benchmark target
pair() {
  local label=$1 program=$2 a=$3 b=$4 target=$5 i
  : >"$work/a"; : >"$work/b"
  for ((i = 0; i < rounds; i++)); do
    if ((i % 2)); then
      run "$program" "$a" >>"$work/a"; run "$program" "$b" >>"$work/b"
    else
      run "$program" "$b" >>"$work/b"; run "$program" "$a" >>"$work/a"
    fi
  done
  local ma mb
  ma=$(median <"$work/a"); mb=$(median <"$work/b")
  awk -v l="$label" -v a="$ma" -v b="$mb" -v t="$target" -v s="$(spread)" 'BEGIN {
    printf "%-34s %10.3f ms  peer %10.3f ms  ratio %5.2f %s  (target %s)\n", l, a, b, a / b, s, t }'
}

echo "client figures from $build, medians of $rounds interleaved rounds"
pair "consultation through the control" bench_client_steps BM_EngineControlSteps BM_EngineBarePeer 1.5
pair "run step over the fake engine" bench_client_steps BM_ControlStep BM_BareRun -
pair "dialog of 500 controls" bench_client_dialog BM_DialogConstruction/500 BM_BareWidgets/500 1.5
pair "object grid rebuild (1000 rows)" bench_client_usc_grid BM_USCFullRebuild BM_BareTreeFill 2.0
pair "grid, two row sets (10000 rows)" bench_client_growth BM_GridRebuildAlternating/10000 \
  BM_GridPeerApart/10000 1.5

# figure from a counter of each: label program benchmark peer-benchmark counter target
pair_counter() {
  local label=$1 program=$2 a=$3 b=$4 counter=$5 target=$6 i
  : >"$work/a"; : >"$work/b"
  for ((i = 0; i < rounds; i++)); do
    run "$program" "$a" "$counter" >>"$work/a"; run "$program" "$b" "$counter" >>"$work/b"
  done
  awk -v l="$label" -v a="$(median <"$work/a")" -v b="$(median <"$work/b")" -v t="$target" \
    -v s="$(spread)" 'BEGIN {
    printf "%-34s %10.3f ms  peer %10.3f ms  ratio %5.2f %s  (target %s)\n", l, a, b, a / b, s, t }'
}

# The engine's valid values per answer against the propagator written apart
# (the peer checks that both give the same values; clingo is left out here).
for n in 250 500; do
  KQ_CLINGO=/nonexistent pair_counter "valid values, $n attributes" bench_configurator \
    "BM_EngineSteps/$n/1/iterations:3" "BM_PropagatorSteps/$n/1/iterations:3" p50_ms 1.5
done

# The deployment benchmark interleaves itself (deploy, curl, libmspack);
# each run gives its own ratio.
: >"$work/d"
for ((i = 0; i < rounds; i++)); do
  run bench_client_deploy BM_DeployArchive20MB deploy_ms curl_ms mspack_ms >>"$work/d"
done
cut -d' ' -f2 "$work/d" >"$work/c"; cut -d' ' -f3 "$work/d" >"$work/m"; cut -d' ' -f1 "$work/d" >"$work/dd"
awk -v d="$(median <"$work/dd")" -v c="$(median <"$work/c")" -v m="$(median <"$work/m")" 'BEGIN {
  printf "%-34s %10.3f ms  peer %10.3f ms  ratio %5.2f  (target 1.2; peer: curl %.1f + libmspack %.1f)\n",
         "deployment of a 20 MB archive", d, c + m, d / (c + m), c, m }'

"$here/client_startup.sh" "$build" "$((rounds * 3))"
