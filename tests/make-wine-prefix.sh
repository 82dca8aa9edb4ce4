#!/bin/sh
# Creates the test run's own Wine prefix (once) and applies its settings (every run).
set -e
prefix="$1"
settings="$2"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w
fi
wine regedit /S "$(winepath -w "$settings")" >/dev/null 2>&1
wineserver -w
test -f "$prefix/system.reg"
