#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The private display of the end-to-end test and the demo (e2e_start_display)
# comes up at the first attempt, many times in a row and several at once,
# and stopping it leaves none of its processes or its display lock behind.
# Usage: display_start_test.sh [STARTS_IN_A_ROW] [ROUNDS] [STARTS_AT_ONCE]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
in_a_row=${1:-20}
rounds=${2:-5}
at_once=${3:-4}
scratch=$(mktemp -d /tmp/display-start.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# start_and_stop LOGDIR: one start and stop in a subshell of its own; what
# went wrong goes to LOGDIR/failure.
start_and_stop() {
  (
    source "$here/e2e_display.sh"
    log=$1
    mkdir -p "$log"
    unset DISPLAY
    if ! E2E_DISPLAY_ATTEMPTS=1 e2e_start_display "$log" 2>"$log/start.err"; then
      { cat "$log/start.err"; tail -n 5 "$log"/*.log; } >"$log/failure"
    fi
    # A failed start has stopped what it started itself.
    [ ${#e2e_pids[@]} -gt 0 ] || exit 0
    pids=("${e2e_pids[@]}")
    e2e_stop_all
    for pid in "${pids[@]}"; do
      if kill -0 "$pid" 2>/dev/null; then echo "process $pid outlived the stop" >>"$log/failure"; fi
    done
    # Xvfb removes its lock when it ends; one naming our server is stale.
    lock=/tmp/.X${DISPLAY#:}-lock
    if [ "$(cat "$lock" 2>/dev/null | tr -d ' \n')" = "${pids[0]}" ]; then
      echo "$lock left behind" >>"$log/failure"
    fi
  )
}

# report LOGDIR...: prints each failure; the number of failed starts.
report() {
  local log failed=0
  for log in "$@"; do
    [ -e "$log/failure" ] || continue
    echo "start in $log:"
    sed 's/^/  /' "$log/failure"
    failed=$((failed + 1))
  done
  return "$failed"
}

logs=()
for i in $(seq "$in_a_row"); do
  start_and_stop "$scratch/row-$i"
  logs+=("$scratch/row-$i")
done
row_failed=0
report "${logs[@]}" || row_failed=$?
echo "$in_a_row starts in a row: $row_failed failed"

logs=()
for r in $(seq "$rounds"); do
  starts=()
  for p in $(seq "$at_once"); do
    start_and_stop "$scratch/together-$r-$p" &
    starts+=("$!")
    logs+=("$scratch/together-$r-$p")
  done
  for pid in "${starts[@]}"; do wait "$pid"; done
done
together_failed=0
report "${logs[@]}" || together_failed=$?
echo "$rounds rounds of $at_once starts at once: $together_failed failed"
[ "$row_failed" -eq 0 ] && [ "$together_failed" -eq 0 ]
