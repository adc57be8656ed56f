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
# Under load a Wine program now and then fails to start or to exit cleanly
# (seen: a test program ending at once with no output; ld.so's assertion in
# _dl_fini after a passing run): such a test runs once more, and one that
# fails twice fails. The failures that passed the second time are listed.
tools/with-wine.sh build ctest --preset mingw -j "$(nproc)" --repeat until-pass:2 \
  | tee build/ctest.log
if grep -E "^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*\*\*\*(Failed|Exception)" build/ctest.log >/dev/null; then
  echo "test: these failed once and passed when run again:" >&2
  grep -E "\*\*\*(Failed|Exception)" build/ctest.log >&2 || true
fi
