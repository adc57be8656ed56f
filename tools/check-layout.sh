#!/usr/bin/env bash
# check-layout.sh: the folders of src/ use each other in one direction only.
# base uses nothing of ours; contract and vst3 use base; effect uses all three.
# vst3/remote, the code our process shares with the worker process, uses base
# and itself only (and the SDK's interfaces, which are not ours).
# The worker program (tools/pendrel-worker) uses base and vst3 (the remote
# code it shares with the effect), never the effect or the host contract.
# contract/get_effect.cpp, the export that makes the effect, is the one file of
# contract that knows the effect (it is built into Pendrel.ae, not the library).
# Exit status 0 when every include keeps to that; each one that does not is
# printed.
set -euo pipefail
cd "$(dirname "$0")/../src"
status=0
check() { # folder, then the folders of src/ it may include from
  local folder=$1; shift
  local allowed="$folder $*"
  while IFS= read -r line; do
    file=${line%%:*}
    target=$(sed -E 's/.*#include "([a-z0-9_]+)\/.*/\1/' <<<"$line")
    [[ $file == contract/get_effect.cpp ]] && continue
    if [[ " $allowed " != *" $target "* ]]; then
      echo "layout: $line"
      status=1
    fi
  done < <(grep -rnE '#include "[a-z0-9_]+/' "$folder" || true)
}
check base
check contract base
check vst3 base
check effect base contract vst3
while IFS= read -r line; do
  if [[ $line != *'#include "base/'* && $line != *'#include "vst3/remote/'* ]]; then
    echo "layout: $line"
    status=1
  fi
done < <(grep -rnE '#include "[a-z0-9_]+/' vst3/remote 2>/dev/null || true)
check ../tools/pendrel-worker base vst3
exit $status
