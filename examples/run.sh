#!/usr/bin/env bash
# Runs the examples on a bus of their own:
#   examples/run.sh [BUILD_DIR]      (default: build-examples beside this folder)
# The tessel program comes from PATH (an installed package), or TESSEL=path.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build-examples}
tessel=${TESSEL:-tessel}

work=$(mktemp -d /tmp/tessel-examples.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Every process finds its installation through the environment, and the
# installation's bus through the port `tessel bus` keeps in it.
unset QUORV_BUS
export QUORV_SERVER_PATH="$work/inst"
"$tessel" install "$QUORV_SERVER_PATH" >/dev/null

"$tessel" bus >"$work/bus.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  grep -q 'listening on' "$work/bus.out" && break
  sleep 0.1
done
grep -q 'listening on' "$work/bus.out" || { echo "run.sh: the bus did not start" >&2; cat "$work/bus.out" >&2; exit 1; }

# Starts a process in the background and waits for its "ready" line.
start() {  # start NAME
  "$bin/$1" >"$work/$1.out" 2>"$work/$1.err" &
  pids+=($!)
  for _ in $(seq 100); do
    grep -q '^ready$' "$work/$1.out" && return 0
    kill -0 "$!" 2>/dev/null || break
    sleep 0.1
  done
  echo "run.sh: $1 did not start" >&2
  cat "$work/$1.err" >&2
  return 1
}

echo "== a request and its table"
start port_server
"$bin/port_client"

echo "== a notification"
start notify_listener
listener=${pids[-1]}
"$bin/notify_send"
wait "$listener"
grep '^notified:' "$work/notify_listener.out"
