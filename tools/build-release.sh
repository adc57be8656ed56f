#!/usr/bin/env bash
# build-release.sh [build dir]: a plain Release configure as a user or packager
# runs it (no preset, no tests), builds the effect, the reference host and the
# sample plug-in, and packs them as build dir/Pendrel-<version>-win64.zip.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
out=${1:-build-release}
cmake -S . -B "$out" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DPENDREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$out" -j "$(nproc)" --target Pendrel pendrel-host tiltgain
(cd "$out" && cpack -G ZIP >/dev/null)
echo "== $out/Pendrel-*-win64.zip:"
cmake -E tar tf "$out"/Pendrel-*-win64.zip
