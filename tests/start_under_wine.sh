#!/usr/bin/env bash
# Runs one test program under Wine, as CTest's emulator. Now and then Wine's
# launcher cannot start a program at all (its start.exe says "ShellExecuteEx
# failed"): not a line of the program ran, so it is started again, up to
# three times. Any run of the program itself, passed or failed, counts.
output=$(mktemp) || exit 1
trap 'rm -f "$output"' EXIT
for attempt in 1 2 3; do
  wine "$@" 2>&1 | tee "$output"
  status=${PIPESTATUS[0]}
  if [ "$status" != 0 ] && grep -q "ShellExecuteEx failed" "$output" && ! grep -q '^\[==========\]' "$output"; then
    echo "start_under_wine: Wine could not start $1 (attempt $attempt of 3)"
    sleep 1
    continue
  fi
  break
done
exit "$status"
