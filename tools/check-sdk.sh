#!/usr/bin/env bash
# check-sdk.sh [build dir]: builds src/ (the effect, the reference host and the
# sample plug-in) against a later release of the VST 3 SDK, 3.7.14, beside the
# Debian subset (3.7.2) that stays the default, so that code only one of them
# accepts is found: a developer who takes the SDK from its maker today builds
# Pendrel too. A plain Release configure without tests, warnings as errors.
#
# The SDK comes as a tarball, PENDREL_SDK_TARBALL (default:
# ../shared/sdk/vst3sdk-3.7.14-subset.tar.xz beside the checkout, or beside
# the repository it was cloned from), and is
# unpacked into the build dir (default build/sdk-3.7.14), again only when the
# tarball changed; no SDK file goes into the sources. Exit status 0 when it
# builds, 1 when it does not (the compiler's errors are printed), 2 when there
# is no such SDK to build with.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
out=${1:-build/sdk-3.7.14}
version=3.7.14
name=vst3sdk-$version-subset.tar.xz
# Beside the checkout, or beside the repository it was cloned from (a clone
# made elsewhere for a clean build).
origin=$(git -C "$root" remote get-url origin 2>/dev/null || true)
tarball=${PENDREL_SDK_TARBALL:-}
if [[ -z $tarball ]]; then
  for candidate in "$root/../shared/sdk/$name" "$origin/../shared/sdk/$name"; do
    if [[ -f $candidate ]]; then
      tarball=$candidate
      break
    fi
  done
fi
if [[ -z $tarball || ! -f $tarball ]]; then
  echo "check-sdk: no SDK $version tarball found (../shared/sdk/$name beside the checkout or" \
       "its origin; or set PENDREL_SDK_TARBALL)" >&2
  exit 2
fi
mkdir -p "$out"
sdk=$out/vst3sdk-$version
stamp=$out/unpacked.sha256
sum=$(sha256sum "$tarball" | cut -d' ' -f1)
if [[ ! -f $stamp || $(cat "$stamp") != "$sum" || ! -d $sdk ]]; then
  rm -rf "$sdk" "$stamp"
  tar -xJf "$tarball" -C "$out"
  echo "$sum" >"$stamp"
fi
if ! grep -q "\"VST $version\"" "$sdk/pluginterfaces/vst/vsttypes.h" 2>/dev/null; then
  echo "check-sdk: $tarball holds no VST 3 SDK $version (vst3sdk-$version/)" >&2
  exit 2
fi
log=$out/build.log
cmake -S . -B "$out/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DPENDREL_BUILD_TESTS=OFF -DPENDREL_WARNINGS_AS_ERRORS=ON \
  -DVST3_SDK_ROOT="$(cd "$sdk" && pwd)" >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
if ! cmake --build "$out/build" -j "$(nproc)" -- -k 0 >>"$log" 2>&1; then
  echo "check-sdk: src/ does not build against the VST 3 SDK $version:" >&2
  grep -E "error|FAILED|undefined reference" "$log" | head -40 >&2
  echo "check-sdk: the whole output is in $log" >&2
  exit 1
fi
echo "check-sdk: src/ builds against the VST 3 SDK $version"
