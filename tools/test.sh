#!/usr/bin/env bash
# Builds Pendrel, its fixtures, tools and tests, and runs every test under Wine.
# Before that it builds what a user or a packager gets from a plain Release
# configure (no preset, warnings left as warnings) and packs it, so a build type
# the presets do not use cannot break unnoticed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [[ $(id -u) == 0 ]]; then tools/install-deps.sh; fi
tools/build-release.sh build-release
cmake --preset mingw >/dev/null
cmake --build --preset mingw -j "$(nproc)"
tools/with-wine.sh build ctest --preset mingw -j "$(nproc)"
