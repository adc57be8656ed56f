#!/usr/bin/env bash
# Builds the chunk header and trailer fuzzer natively with clang (libFuzzer + ASan + UBSan)
# and runs it for a bounded time. Not part of the cross build: another compiler.
#   tests/fuzz/run.sh [output-dir] [seconds]
# The output dir (default build/fuzz) gets the binary, the seeds and the corpus.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="${1:-$root/build/fuzz}"
seconds="${2:-20}"
mkdir -p "$out/seeds" "$out/corpus"

cxx="${CXX_FUZZ:-clang++}"
"$cxx" -std=c++17 -g -O1 -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I "$root/src" "$root/src/effect/state/chunk_header.cpp" "$root/src/effect/state/chunk_trailer.cpp" "$root/src/effect/state/crc32c.cpp" \
    "$here/chunk_header_fuzz.cpp" \
    -o "$out/chunk_header_fuzz"

# Seeds near the interesting borders, so the bounded run starts at full
# headers instead of having to grow there.
zeros() { head -c "$1" /dev/zero; }
fill() { head -c "$1" /dev/zero | tr '\0' "$2"; }
zeros 1300 > "$out/seeds/empty_header"
zeros 1299 > "$out/seeds/one_short"
{ fill 1040 A; zeros 260; } > "$out/seeds/path_unterminated"
{ zeros 1040; fill 260 B; } > "$out/seeds/name_unterminated"
{ fill 1038 C; zeros 2; fill 259 D; zeros 1; } > "$out/seeds/both_at_the_end"
{ printf 'C\0:\0\\\0'; zeros 1034; printf 'Fixture'; zeros 253; fill 64 x; } > "$out/seeds/named_with_state"
{ printf 'A'; zeros 1; fill 1037 E; zeros 1; fill 260 F; } > "$out/seeds/odd_offset_zero_pair"
# A chunk with parts of 5 and 7 bytes and its trailer.
{ zeros 1300; fill 5 G; fill 7 H; printf 'PNDL\1\0\0\0\5\0\0\0\0\0\0\0\7\0\0\0\0\0\0\0'; } \
    > "$out/seeds/with_trailer"

"$out/chunk_header_fuzz" -max_total_time="$seconds" -runs=20000000 -max_len=4096 \
    -print_final_stats=1 "$out/corpus" "$out/seeds"
