#!/usr/bin/env bash
# Sets up, builds and starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

build=build/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPELKO_BUILD_TESTS=OFF -DPELKO_BUILD_BENCH=OFF
cmake --build "$build" -j"$(nproc)" --target pelko-mqtt-client
exec "$build/app/pelko-mqtt-client" "$@"
