#!/usr/bin/env bash
# Runs every benchmark program and prints one table of tessel against its
# reference: work, tessel's time, the reference's, the ratio and the target.
#
#   scripts/bench.sh [PROGRAM...]     # all of build/bench/bench_* by default
#
# Settings (environment):
#   BUILD=build      the build folder (scripts/build.sh release makes it)
#   REPS=5           repetitions; tessel and the reference run interleaved
#                    in random order and the medians are compared
#   MIN_TIME=0.2     seconds each repetition runs at least
#   OUT=$BUILD/bench-results   where each program's whole output is kept
#
# bench_postgres needs a PostgreSQL server: TESSEL_PG_SERVICE, or else a
# throw-away cluster is started for the run (scripts/pg_cluster.sh); for its
# TLS row a throw-away TLS cluster is started unless TESSEL_PG_TLS_SERVICE
# is set (a verified connection string with its password).
# Figures are only worth reading on a quiet machine.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD:-build}
reps=${REPS:-5}
min_time=${MIN_TIME:-0.2}
out=${OUT:-$build/bench-results}

if [ ! -d "$build/bench" ]; then
  echo "$0: no benchmarks in $build: run scripts/build.sh release first" >&2
  exit 1
fi
cmake --build "$build" --target $(cd bench && ls *.cpp | sed 's/^/bench_/; s/\.cpp$//') \
  >/dev/null 2>&1 || true

programs=()
if [ $# -gt 0 ]; then
  for p in "$@"; do programs+=("$build/bench/bench_${p#bench_}"); done
else
  for p in "$build"/bench/bench_*; do
    [ -x "$p" ] && [ -f "$p" ] && programs+=("$p")
  done
fi

pg_root=
tls_root=
cleanup() {
  for root in "$pg_root" "$tls_root"; do
    if [ -n "$root" ]; then
      scripts/pg_cluster.sh stop "$root/cluster" >/dev/null 2>&1 || true
      rm -rf "$root"
    fi
  done
}
trap cleanup EXIT

mkdir -p "$out"
table="$out/table.tsv"
: >"$table"
failed=()
for p in "${programs[@]}"; do
  name=$(basename "$p")
  if [ ! -x "$p" ]; then
    echo "$name: not built" >&2
    failed+=("$name")
    continue
  fi
  args=(--benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true
        --benchmark_min_time="$min_time")
  if [ "$name" = bench_postgres ]; then
    args=()  # its own rounds, taken in turns
    if [ -z "${TESSEL_PG_SERVICE:-}" ]; then
      pg_root=$(mktemp -d /tmp/tessel-bench-pg.XXXXXX)
      chmod 755 "$pg_root"
      TESSEL_PG_SERVICE=$(scripts/pg_cluster.sh start "$pg_root/cluster")
      export TESSEL_PG_SERVICE
    fi
    if [ -z "${TESSEL_PG_TLS_SERVICE:-}" ]; then
      tls_root=$(mktemp -d /tmp/tessel-bench-tls.XXXXXX)
      chmod 755 "$tls_root"
      tls_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
      tls_conn=$(scripts/pg_cluster.sh start "$tls_root/cluster" --tls "$tls_port" | sed -n 2p)
      TESSEL_PG_TLS_SERVICE="$tls_conn password=$(cat "$tls_root/cluster/tls/password")"
      export TESSEL_PG_TLS_SERVICE
    fi
  fi
  echo "running $name ..." >&2
  if ! "$p" "${args[@]}" >"$out/$name.txt" 2>&1; then
    echo "$name failed: see $out/$name.txt" >&2
    failed+=("$name")
  fi
  grep '^@ratio' "$out/$name.txt" | sed "s/^@ratio/${name#bench_}/" >>"$table" || true
done

echo
awk -F'\t' '
  BEGIN {
    printf "%-12s %-46s %12s %12s %8s %8s\n", "program", "work", "tessel", "reference", "ratio", "target"
  }
  {
    mark = ""
    if ($6 != "") {
      t = $6; sub(/^<= */, "", t)
      mark = ($5 + 0 <= t + 0) ? "  met" : "  OVER"
    }
    printf "%-12s %-46s %12s %12s %8.3f %8s%s\n", $1, $2, $3, $4, $5, $6, mark
  }' "$table"
echo
echo "ratio = tessel / reference (below 1: tessel is faster); medians of $reps interleaved repetitions."
echo "Each program's whole output: $out/"
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
