#!/usr/bin/env bash
# Builds the Debian packages velmora-plotter, velmora-reduce and velmora-hq from this tree
# (debhelper over CMake's install rules) into build-deb/, then checks them with lintian.
# Usage: tools/package.sh [--no-lintian]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh package
out="$PWD/build-deb"
rm -rf "$out"
mkdir -p "$out/src"
# dpkg-buildpackage writes its results beside the source folder: a copy of the tree here keeps
# them (and the build) out of the working tree's parent. uPlot comes along from node_modules.
tar -c --exclude=./.git --exclude='./build*' --exclude=./tests/igc/js/node_modules \
    --exclude=./tests/hq/web/node_modules . | tar -x -C "$out/src"
export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-$(command -v ccache || true)}"
(cd "$out/src" && dpkg-buildpackage -b -uc -us --no-sign -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >"$out/build.log" 2>&1) || {
  tail -40 "$out/build.log"
  exit 1
}
rm -rf "$out/src"
ls "$out"/*.deb
if [ "${1:-}" != --no-lintian ]; then
  # Errors fail the build; every warning left has an override with its reason beside it.
  lintian --fail-on error,warning --info "$out"/*.changes
fi
