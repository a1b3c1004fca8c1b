#!/usr/bin/env bash
# Installs what is missing, builds the engine and runs the main job: a
# consultation of the example application with two scripted answers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKQ_BUILD_TESTS=OFF
cmake --build build
# The engine library is registered in a registry file of the build, never the user's.
export KQ_REGISTRY="$PWD/build/registry.ini"
./build/tools/kqrun register build/server/libkqserver.so
printf 'ok\nok\n' | ./build/tools/kqrun run build/examples/example.kqa
