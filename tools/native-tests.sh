#!/usr/bin/env bash
# native-tests.sh [build dir]: builds the platform-free code (state chunk format,
# parameter-change lists, output-parameter table, old-layout state border, the
# wire format and message frames of the worker channel)
# natively with clang, once under AddressSanitizer + UBSan and once under
# ThreadSanitizer, and runs its tests (tests/native). Not in the cross
# build: another compiler, for the build machine. The build dir defaults to
# build/native. Exit status non-zero when anything fails to build or any test
# fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
out=${1:-build/native}
cmake -S tests/native -B "$out" -G Ninja -DCMAKE_CXX_COMPILER="${CXX_NATIVE:-clang++}" >/dev/null
cmake --build "$out" -j "$(nproc)"
ctest --test-dir "$out" --output-on-failure -j "$(nproc)"
