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
test -f "$prefix/system.reg"
if [ "$3" = persist ]; then
  # The server that stays takes the settings itself: every later process reads
  # them from it, so there is no need to wait for it to write them out and stop.
  # Its system processes start first, with no output to hold open. A server
  # that still lingers after an earlier run (the demo's) cannot be made to
  # stay, and a second one cannot start beside it: it is ended first.
  if ! wineserver -p >/dev/null 2>&1 </dev/null; then
    wineserver -k >/dev/null 2>&1 </dev/null || true
    wineserver -w
    wineserver -p >/dev/null 2>&1 </dev/null
  fi
  wine cmd /c exit >/dev/null 2>&1 </dev/null
  wine regedit /S "$(winepath -w "$settings")" >/dev/null 2>&1 </dev/null
else
  wine regedit /S "$(winepath -w "$settings")" >/dev/null 2>&1
  wineserver -w
fi
