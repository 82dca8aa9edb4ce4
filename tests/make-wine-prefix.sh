#!/bin/sh
# Creates the test run's own Wine prefix (once), applies its settings (every
# run) and, with "persist", leaves a Wine server with its system processes
# running for the tests, so that none of them is started by a test and holds
# that test's output open.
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
if [ "$3" = persist ]; then
  wineserver -p >/dev/null 2>&1 </dev/null
  wine cmd /c exit >/dev/null 2>&1 </dev/null
fi
