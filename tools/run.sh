#!/usr/bin/env bash
# Builds Velmora Plotter and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target velmoraplotter velmora-reduce velmora-hq
exec build/src/app/velmora-plotter "$@"
