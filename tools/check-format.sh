#!/usr/bin/env bash
# check-format.sh [file or folder...]: whether our C++ sources are laid out as
# clang-format 14 lays them out with the repository's .clang-format (default:
# src, tests, tools, bench, examples; build trees are never looked at, and
# nothing of the SDK or of JUCE is in the tree). Exit status 0 when every file
# is; else each file that is not is printed. Another major version of
# clang-format breaks lines differently, so 14 is required.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
format=${CLANG_FORMAT:-$(command -v clang-format-14 || command -v clang-format || true)}
if [[ -z $format ]]; then
  echo "check-format: clang-format 14 not found (tools/install-deps.sh installs it)" >&2
  exit 2
fi
if ! "$format" --version | grep -q 'version 14\.'; then
  echo "check-format: $format is not clang-format 14: $("$format" --version)" >&2
  exit 2
fi
(($#)) || set -- src tests tools bench examples
mapfile -d '' files < <(find "$@" \( -type d -name 'build*' -prune \) -o -type f \
  \( -name '*.cpp' -o -name '*.h' -o -name '*.cc' -o -name '*.hpp' \) -print0 | sort -z)
((${#files[@]})) || exit 0
# One clang-format per file, side by side: the check runs in every test run.
mapfile -t bad < <(printf '%s\0' "${files[@]}" | xargs -0 -r -n 8 -P "$(nproc)" sh -c \
  'for f; do "$0" --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"; done' "$format" | sort)
if ((${#bad[@]})); then
  printf 'format: %s\n' "${bad[@]}"
  echo "check-format: ${#bad[@]} of ${#files[@]} files differ from clang-format's layout" \
       "(fix: $format -i <file>)" >&2
  exit 1
fi
