#!/usr/bin/env bash
# check-threads.sh: Clang's thread-safety analysis over src/. Which lock or
# thread guards a field, and which a function needs, is written in the code
# (base/thread_annotations.h); this makes the compiler check every use. Runs
# clang for the mingw target with the mingw headers, syntax only. Exit status 0
# when clean; each finding is printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sdk=${VST3_SDK_ROOT:-/usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK}
gcc_include=$(ls -d /usr/lib/gcc/x86_64-w64-mingw32/*-posix/include 2>/dev/null | sort -V | tail -1)
if [[ -z $gcc_include ]]; then
  echo "check-threads: no mingw-w64 (posix) C++ headers found" >&2
  exit 2
fi
flags=(--target=x86_64-w64-mingw32 -std=c++17 -fsyntax-only
       -Wthread-safety -Wthread-safety-beta -Werror=thread-safety -Werror=thread-safety-beta
       -isystem "$gcc_include/c++" -isystem "$gcc_include/c++/x86_64-w64-mingw32"
       -isystem "$gcc_include/c++/backward" -isystem "$sdk"
       -isystem "$root/third_party/vst3_moduleinfo"
       -DRELEASE=1 -DUNICODE -D_UNICODE -DNOMINMAX -DWIN32_LEAN_AND_MEAN -DPENDREL_THREAD_CHECKS
       -I "$root/src")
# One compiler per file, all cores.
find "$root/src" -name '*.cpp' -print0 | sort -z |
  xargs -0 -P "$(nproc)" -n 1 clang++ "${flags[@]}" || exit 1
