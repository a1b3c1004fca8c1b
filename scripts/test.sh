#!/usr/bin/env bash
# Installs what is missing, builds once with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test and every fuzz target (each
# for a bounded time, side by side with the tests). A failed test does not stop
# it: every phase runs, the failures are listed with the phases' times, and the
# script then fails. Jobs: CMAKE_BUILD_PARALLEL_LEVEL if set, otherwise nproc.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
bash scripts/setup.sh
set_up=$SECONDS
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# The benchmarks are built too: the client's figures and growth table run
# once each as tests (label bench_smoke), so that one that stops running fails.
# The fuzz targets together get about 120 core-seconds per core, so their
# share of the test phase stays near 2 minutes on two cores: 10 to 30 seconds
# each.
targets=$(ls tests/fuzz/fuzz_*.cpp | wc -l)
fuzz_seconds=$((120 * jobs / targets))
fuzz_seconds=$((fuzz_seconds < 10 ? 10 : fuzz_seconds > 30 ? 30 : fuzz_seconds))

CC=clang CXX=clang++ cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
  -DKQ_FUZZ=ON -DKQ_FUZZ_SECONDS="$fuzz_seconds" -DKQ_BUILD_BENCH=ON
failed=()
test_build_ok=1
cmake --build build-test -j "$jobs" || { test_build_ok=0; failed+=("build"); }
built=$SECONDS

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The fresh engine library is registered in a registry file of the build, never
# the user's; the tests name temporary registry files of their own.
export KQ_REGISTRY="$PWD/build-test/registry.ini"
if ((test_build_ok)); then ./build-test/tools/kqrun register build-test/server/libkqserver.so; fi

# The session store's tests on a database server: a private PostgreSQL cluster
# in a temporary folder, reached only through its Unix socket there, stopped
# when the script ends, whichever way. The server refuses to run as root, so
# root runs it as the postgres user. The tests read the connection string from
# KQ_TEST_POSTGRES and are skipped without it.
pg_dir=""
pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
as_pg_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    (cd "$pg_dir" && runuser -u postgres -- "$@")
  else
    "$@"
  fi
}
start_session_database() {
  local driver
  driver=$(ls /usr/lib/*/odbc/psqlodbcw.so 2>/dev/null | head -n 1 || true)
  if [ -z "$pg_bin" ] || [ -z "$driver" ]; then
    echo "test.sh: PostgreSQL or its ODBC driver is missing (scripts/setup.sh installs them)" >&2
    return 1
  fi
  pg_dir=$(mktemp -d /tmp/kq-pg.XXXXXX)
  if [ "$(id -u)" -eq 0 ]; then chown postgres: "$pg_dir"; fi
  as_pg_owner "$pg_bin/initdb" -D "$pg_dir/data" -U kq -A trust -N -E UTF8 --locale=C \
    >"$pg_dir/initdb.log" 2>&1 || { cat "$pg_dir/initdb.log" >&2; return 1; }
  as_pg_owner "$pg_bin/pg_ctl" -D "$pg_dir/data" -l "$pg_dir/server.log" -w \
    -o "-k $pg_dir -c listen_addresses= -p 5432" start >/dev/null ||
    { cat "$pg_dir/server.log" >&2; return 1; }
  "$pg_bin/createdb" -h "$pg_dir" -p 5432 -U kq kq
  # The driver by its file, not its name: the tests point unixODBC at driver
  # lists of their own.
  export KQ_TEST_POSTGRES="Driver=$driver;Servername=$pg_dir;Port=5432;Database=kq;Username=kq"
}
stop_session_database() {
  [ -n "$pg_dir" ] || return 0
  if [ -f "$pg_dir/data/postmaster.pid" ]; then
    as_pg_owner "$pg_bin/pg_ctl" -D "$pg_dir/data" -m immediate stop >/dev/null || true
  fi
  rm -rf "$pg_dir"
}
trap stop_session_database EXIT
trap 'exit 130' INT TERM HUP
start_session_database

if ((test_build_ok)); then
  ctest --test-dir build-test --output-on-failure -j "$jobs" || failed+=("tests and fuzzing:build-test")
fi
tested=$SECONDS

# ThreadSanitizer over the tests that run the engine on several threads, in a
# build folder of its own that builds only the engine library and their
# program (optimised: they spend their time in the engine).
tsan_start=$SECONDS
CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" \
  -DKQ_TSAN=ON
tsan_build_ok=1
cmake --build build-tsan -j "$jobs" --target thread_tests || { tsan_build_ok=0; failed+=("ThreadSanitizer build"); }
tsan_built=$SECONDS
if ((tsan_build_ok)); then
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build-tsan --output-on-failure -j "$jobs" || failed+=("ThreadSanitizer tests:build-tsan")
fi

echo "test.sh: set-up $((set_up - start)) s, build $((built - set_up)) s, tests and fuzzing $((tested - built)) s"
echo "test.sh: ThreadSanitizer build $((tsan_built - tsan_start)) s, tests $((SECONDS - tsan_built)) s"
echo "test.sh: $SECONDS s in all"
if ((${#failed[@]})); then
  for phase in "${failed[@]}"; do
    echo "test.sh: FAILED: ${phase%%:*}" >&2
    # ctest keeps the names of its last run's failed tests.
    if [[ $phase == *:* ]]; then
      sed "s|^[0-9]*:|test.sh:   |" "${phase#*:}/Testing/Temporary/LastTestsFailed.log" >&2 || true
    fi
  done
  exit 1
fi
