#!/usr/bin/env bash
# Installs what is missing, builds the engine and runs the main job: kqrun on the
# example application (its MainAgenda computes the price).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKQ_BUILD_TESTS=OFF
cmake --build build
./build/tools/kqrun agenda build/examples/example.kqa
