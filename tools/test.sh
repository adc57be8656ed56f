#!/usr/bin/env bash
# Builds Pendrel, its fixtures, tools and tests, and runs every test under Wine.
# Before that it builds what a user or a packager gets from a plain Release
# configure (no preset, warnings left as warnings) and packs it, so a build type
# the presets do not use cannot break unnoticed, builds src/ against the VST 3
# SDK 3.7.14 as well (tools/check-sdk.sh), and runs the native tests of the
# platform-free code under the sanitizers (tools/native-tests.sh). The include
# direction of the folders, the thread-safety analysis and the layout of the
# sources (tools/check-format.sh) come first: they take seconds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [[ $(id -u) == 0 ]]; then tools/install-deps.sh; fi
# The layout's one direction of use, the guards the compiler checks, and the
# sources' layout: seconds each, so first.
tools/check-layout.sh
tools/check-threads.sh
tools/check-format.sh
tools/build-release.sh build-release
# A checkout without the later SDK beside it (exit status 2) says so and goes
# on; one that does not build against it fails.
sdk_status=0
tools/check-sdk.sh build/sdk-3.7.14 || sdk_status=$?
if ((sdk_status == 2)); then
  echo "test: WARNING: the build against the VST 3 SDK 3.7.14 was not checked (no SDK found)" >&2
elif ((sdk_status != 0)); then
  exit "$sdk_status"
fi
tools/native-tests.sh build/native
cmake --preset mingw >/dev/null
cmake --build --preset mingw -j "$(nproc)"
tools/with-wine.sh build ctest --preset mingw -j "$(nproc)"
