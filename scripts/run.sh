#!/usr/bin/env bash
# Installs what is missing, builds the engine and the client and runs the main
# job: a consultation of the example application with six scripted answers,
# which ends on its own, then the same application in the desktop client.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKQ_BUILD_TESTS=OFF
cmake --build build
# The engine library is registered in a registry file of the build, never the user's.
export KQ_REGISTRY="$PWD/build/registry.ini"
./build/tools/kqrun register build/server/libkqserver.so
printf 'ok\nok\nok\nok\nok\nok\n' | ./build/tools/kqrun run build/examples/example.kqa
# The desktop client on the same application: on a display it opens its
# window; without one it writes a picture of the first dialog it shows.
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  ./build/tools/kqclient build/examples/example.kqa
else
  ./build/tools/kqclient --screenshot build/example-first-dialog.png build/examples/example.kqa
  echo "kqclient: the example's first dialog is in build/example-first-dialog.png"
fi
