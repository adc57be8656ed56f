#!/usr/bin/env bash
# with-wine.sh <build dir> <command...>: runs the command with a Wine prefix of
# its own inside the build tree, a persistent wineserver, and an X display
# (a private Xvfb when none is set, unless PENDREL_NO_DISPLAY=1, which selects
# Wine's null display driver instead).
set -euo pipefail
build=$(cd "$1" && pwd); shift

if [[ -z "${DISPLAY:-}" && "${PENDREL_NO_DISPLAY:-0}" != 1 && -z "${PENDREL_IN_XVFB:-}" ]]; then
  export PENDREL_IN_XVFB=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" "$build" "$@"
fi

export WINEDEBUG=-all WINEARCH=win64 WINEPREFIX="$build/wineprefix"
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
[[ -x $wine ]] || wine=$(command -v wine64 || command -v wine)
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  wineboot -i </dev/null >/dev/null 2>&1 || true
  wineserver -w
fi
driver=""
if [[ -z "${DISPLAY:-}" ]]; then driver=null; fi
# The display driver is fixed when the Wine session starts: set it before.
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d "${driver:-x11}" /f \
  </dev/null >/dev/null 2>&1 || true
# A crashing test must end at once, not wait on the automatic debugger.
"$wine" reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f \
  </dev/null >/dev/null 2>&1 || true
"$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
  </dev/null >/dev/null 2>&1 || true
wineserver -w
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
"$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
# A Windows program is started through the loader; anything else runs as is.
if [[ "$1" == *.exe ]]; then
  "$wine" "$@"
else
  "$@"
fi
