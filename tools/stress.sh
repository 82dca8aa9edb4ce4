#!/usr/bin/env bash
# Runs both test suites several times in a row on two processors that busy
# loops keep loaded, as a small, busy CI machine would run them, and prints one
# line per run: pass or fail, the failing tests, the time. Ends every loop it
# started, however it stops.
#
#   tools/stress.sh [-n COUNT] [-s] [-c CPUS] [-j JOBS] [-l LOOPS] [-u] [-R REGEX] [BUILD]
#     -n COUNT  runs (default 5)
#     -s        shuffled: GTEST_SHUFFLE=1 with a new random seed each run, printed
#     -c CPUS   the processors to pin to, as taskset takes them (default: the
#               last two this shell may use; both, on a machine of two)
#     -j JOBS   tests at once in each suite (default 6)
#     -l LOOPS  busy loops on each pinned processor (default 1)
#     -u        unpinned and unloaded: the suites as `make test` runs them
#     -R REGEX  only the test programs whose names match (ctest -R)
#     BUILD     the build folder (default build), built beforehand
# Each run's whole output is kept in BUILD/stress/run-N.log.
set -uo pipefail

count=5 shuffle=0 cpus="" jobs=6 loops=1 pinned=1 only=""
while getopts "n:sc:j:l:uR:" option; do
  case $option in
    n) count=$OPTARG ;;
    s) shuffle=1 ;;
    c) cpus=$OPTARG ;;
    j) jobs=$OPTARG ;;
    l) loops=$OPTARG ;;
    u) pinned=0 ;;
    R) only=$OPTARG ;;
    *) sed -n '2,17p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
cd "$(dirname "$0")/.." || exit 1
build=${1:-build}
if [ ! -f "$build/CTestTestfile.cmake" ] || [ ! -f "$build/x64/CTestTestfile.cmake" ]; then
  echo "stress: no built trees in $build and $build/x64 (run make build first)" >&2
  exit 2
fi

# The processors this shell may use, one number a line.
allowed_processors() {
  local list
  list=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
  local IFS=,
  for range in $list; do
    if [[ $range == *-* ]]; then seq "${range%-*}" "${range#*-}"; else echo "$range"; fi
  done
}
if [ "$pinned" = 1 ] && [ -z "$cpus" ]; then
  cpus=$(allowed_processors | tail -2 | paste -sd, -)
fi

loop_pids=()
stop_loops() {
  local pid
  for pid in "${loop_pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${loop_pids[@]}"; do wait "$pid" 2>/dev/null; done
  loop_pids=()
}
suite_pid=""
on_exit() {
  # A run cut short: its ctest and what it started end with it.
  if [ -n "$suite_pid" ]; then kill -- -"$suite_pid" 2>/dev/null; wait "$suite_pid" 2>/dev/null; fi
  stop_loops
}
trap on_exit EXIT
trap 'echo "stress: interrupted" >&2; exit 130' INT TERM HUP

if [ "$pinned" = 1 ]; then
  IFS=, read -ra pinned_list <<<"$cpus"
  for cpu in "${pinned_list[@]}"; do
    for ((i = 0; i < loops; ++i)); do
      taskset -c "$cpu" sh -c 'while :; do :; done' &
      loop_pids+=($!)
    done
  done
  pin=(taskset -c "$cpus")
  echo "stress: $count runs pinned to processors $cpus, each kept busy by $loops loop(s); $jobs tests at once$([ "$shuffle" = 1 ] && echo ", shuffled")"
else
  pin=()
  echo "stress: $count runs unpinned, no loops; $jobs tests at once$([ "$shuffle" = 1 ] && echo ", shuffled")"
fi

mkdir -p "$build/stress"
failures=0
for ((run = 1; run <= count; ++run)); do
  log=$build/stress/run-$run.log
  environment=()
  seed_text=""
  if [ "$shuffle" = 1 ]; then
    seed=$((RANDOM % 99999 + 1))
    environment=(GTEST_SHUFFLE=1 GTEST_RANDOM_SEED=$seed)
    seed_text=" seed=$seed"
  fi
  start=$(date +%s.%N)
  # Both suites as `make test` runs them, in a process group of their own so
  # that an interrupt ends all of it.
  setsid env "${environment[@]}" "${pin[@]}" sh -c '
    cd "$1" && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$2" ${3:+-R "$3"}; first=$?
    echo "==== the 64-bit suite ===="
    cd x64 && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$2" ${3:+-R "$3"}; second=$?
    [ $first = 0 ] && [ $second = 0 ]' sh "$build" "$jobs" "$only" >"$log" 2>&1 &
  suite_pid=$!
  wait "$suite_pid"
  status=$?
  suite_pid=""
  seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  if [ "$status" = 0 ]; then
    printf 'run %d/%d: pass %6.1f s%s\n' "$run" "$count" "$seconds" "$seed_text"
  else
    failures=$((failures + 1))
    # The failing programs from ctest's summaries ("x64:" for the 64-bit
    # suite's), and the failing cases in them.
    programs=$(awk '/^==== the 64-bit suite/ { tree = "x64:" }
      /The following tests FAILED/ { summary = 1; next }
      summary && /^[[:space:]]*[0-9]+ - / { print tree $3 " (" substr($4, 2, length($4) - 2) ")"; next }
      { summary = 0 }' "$log" | sort -u | paste -sd' ' -)
    cases=$(awk '/^==== the 64-bit suite/ { tree = "x64:" }
      /^\[  FAILED  \] [A-Za-z0-9_\/]+\.[A-Za-z0-9_\/]+/ { print tree $4 }' "$log" | sort -u | paste -sd' ' -)
    printf 'run %d/%d: FAIL %6.1f s%s: %s [%s] (%s)\n' "$run" "$count" "$seconds" "$seed_text" \
      "${programs:-?}" "${cases:-no case named}" "$log"
  fi
done
echo "stress: $((count - failures)) of $count runs passed"
[ "$failures" = 0 ]
