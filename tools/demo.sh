#!/usr/bin/env bash
# demo.sh [--gui]: builds everything and runs the reference host on the sample
# plug-in. Without --gui it makes a test signal and processes it through
# Pendrel.ae and TiltGain, printing the effect's status lines and the levels in
# and out; with no X display it uses Wine's null display driver. --gui opens
# the host's window (needs a display).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
gui=0
case "${1:-}" in
  --gui) gui=1 ;;
  "") ;;
  *) echo "usage: tools/demo.sh [--gui]" >&2; exit 2 ;;
esac

if [[ $(id -u) == 0 ]]; then tools/install-deps.sh; fi
cmake --preset mingw >/dev/null
cmake --build --preset mingw -j "$(nproc)"

wine=/usr/lib/wine/wine64
[[ -x $wine ]] || wine=$(command -v wine64 || command -v wine)
host=build/bin/pendrel-host.exe

if ((gui)); then
  if [[ -z "${DISPLAY:-}" ]]; then
    echo "demo.sh --gui needs an X display (DISPLAY is not set)" >&2
    exit 1
  fi
  exec tools/with-wine.sh build "$wine" "$host" gui
fi

if [[ -z "${DISPLAY:-}" ]]; then export PENDREL_NO_DISPLAY=1; fi
mkdir -p build/demo
echo "== pendrel-host: a 1 kHz test tone through Pendrel.ae and the sample plug-in TiltGain"
tools/with-wine.sh build bash -c '
  set -e
  "$0" "$1" tone --out build/demo/tone.wav --freq 1000 --level -6 --seconds 3
  "$0" "$1" process --plugin build/bin/plugins/TiltGain.vst3 --in build/demo/tone.wav \
      --out build/demo/processed.wav --state-out build/demo/state.bin
' "$wine" "$host"
echo "== output in build/demo/processed.wav, effect state in build/demo/state.bin"
