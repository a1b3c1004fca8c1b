#!/usr/bin/env bash
# Installs what is missing, builds once with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test and every fuzz target (each
# for a bounded time, side by side with the tests).
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
bash scripts/setup.sh
jobs=$(nproc)

# The fuzz targets together get about 160 core-seconds per core, so their
# phase stays near 3 minutes on two cores: 10 to 30 seconds each.
targets=$(ls tests/fuzz/fuzz_*.cpp | wc -l)
fuzz_seconds=$((160 * jobs / targets))
fuzz_seconds=$((fuzz_seconds < 10 ? 10 : fuzz_seconds > 30 ? 30 : fuzz_seconds))

CC=clang CXX=clang++ cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
  -DKQ_FUZZ=ON -DKQ_BUILD_BENCH=ON -DKQ_FUZZ_SECONDS="$fuzz_seconds"
cmake --build build-test -j "$jobs"
built=$SECONDS

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The fresh engine library is registered in a registry file of the build, never
# the user's; the tests name temporary registry files of their own.
export KQ_REGISTRY="$PWD/build-test/registry.ini"
./build-test/tools/kqrun register build-test/server/libkqserver.so
ctest --test-dir build-test --output-on-failure -j "$jobs"
echo "test.sh: set-up and build $((built - start)) s, tests and fuzzing $((SECONDS - built)) s"

# ThreadSanitizer over the tests that run the engine on several threads, in a
# build folder of its own that builds only the engine library and their
# program (optimised: they spend their time in the engine).
tsan_start=$SECONDS
CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" \
  -DKQ_TSAN=ON
cmake --build build-tsan -j "$jobs" --target thread_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs"
echo "test.sh: ThreadSanitizer build and tests $((SECONDS - tsan_start)) s"
