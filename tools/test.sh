#!/usr/bin/env bash
# Builds Pendrel, its fixtures, tools and tests, and runs every test under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [[ $(id -u) == 0 ]]; then tools/install-deps.sh; fi
cmake --preset mingw >/dev/null
cmake --build --preset mingw -j "$(nproc)"
tools/with-wine.sh build ctest --preset mingw -j "$(nproc)"
