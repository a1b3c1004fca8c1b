#!/usr/bin/env bash
# The construction of a dialog against bare Qt, each measurement a process of
# its own (nothing warmed by an earlier case: fonts, styles, allocator), as a
# dialog is built in a client just started. Each round runs every pair of
# BM_DialogConstruction and BM_DialogBareQt at each size once, in an order
# that turns each round; the ratios of the medians are printed, wall and CPU,
# with the spread of the rounds (our lower quartile over the peer's upper to
# the other way round).
#
#   bench/client_construction_processes.sh BUILD_DIR [ROUNDS] [SIZE...]
#
# BUILD_DIR is a Release build with the benchmarks (-DKQ_BUILD_BENCH=ON
# -DKQ_BUILD_TESTS=ON). Builds nothing. KQ_BENCH_BINARY names another
# bench_client_growth to run in its place (an older build beside this one).
set -euo pipefail
build=$(cd "${1:?usage: client_construction_processes.sh BUILD_DIR [ROUNDS] [SIZE...]}" && pwd)
rounds=${2:-7}
shift $(($# < 2 ? $# : 2))
sizes=("${@:-5000}")
bench=${KQ_BENCH_BINARY:-$build/bench/bench_client_growth}
[[ -x "$bench" ]] || { echo "client_construction_processes.sh: $bench is missing" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run NAME SIZE: one process, one iteration (a process's first build; left to
# itself the library would run a cheaper case twice and average a warm build
# in); appends "wall cpu" (ms).
run() {
  QT_QPA_PLATFORM=offscreen "$bench" --benchmark_filter="^$1/$2\$" --benchmark_repetitions=1 \
    --benchmark_min_time=0.000001 \
    --benchmark_format=json --benchmark_out="$work/json" >/dev/null 2>"$work/err" ||
    { echo "client_construction_processes.sh: $1/$2 failed:" >&2; cat "$work/err" >&2; exit 1; }
  python3 -c 'import json,sys; b=json.load(open(sys.argv[1]))["benchmarks"][0]; print(b["real_time"], b["cpu_time"])' \
    "$work/json" >>"$work/$1.$2"
}

for ((i = 0; i < rounds; i++)); do
  for size in "${sizes[@]}"; do
    if ((i % 2)); then
      run BM_DialogConstruction "$size"; run BM_DialogBareQt "$size"
    else
      run BM_DialogBareQt "$size"; run BM_DialogConstruction "$size"
    fi
  done
done
for size in "${sizes[@]}"; do
  python3 - "$work/BM_DialogConstruction.$size" "$work/BM_DialogBareQt.$size" "$size" <<'EOF'
import statistics, sys
def read(path):
    rows = [tuple(map(float, l.split())) for l in open(path)]
    return [r[0] for r in rows], [r[1] for r in rows]
def quartiles(v):
    q = statistics.quantiles(v, n=4, method="inclusive")
    return q[0], statistics.median(v), q[2]
ours, peer = read(sys.argv[1]), read(sys.argv[2])
for what, a, b in (("wall", ours[0], peer[0]), ("CPU", ours[1], peer[1])):
    (a1, am, a3), (b1, bm, b3) = quartiles(a), quartiles(b)
    print(f"{sys.argv[3]:>6} controls {what:>4}: construction {am:8.1f} ms, bare Qt {bm:8.1f} ms,"
          f" {am / bm:.2f}x [{a1 / b3:.2f}-{a3 / b1:.2f}] ({len(a)} processes each)")
EOF
done
