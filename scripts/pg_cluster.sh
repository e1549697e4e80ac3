#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the tests and benchmarks: a data folder
# and the server's Unix socket inside one folder, no network port.
#
#   scripts/pg_cluster.sh start DIR   # prints the TESSEL_PG_SERVICE value (DIR)
#   scripts/pg_cluster.sh stop DIR    # stops the server and removes DIR
#   scripts/pg_cluster.sh pause DIR   # stops the server, keeps the cluster
#   scripts/pg_cluster.sh resume DIR  # starts the paused server again
#
# Run as root, the server runs as the unprivileged user "postgres" (or
# $PG_USER).  Its databases keep texts as the bytes they are given
# (SQL_ASCII), as an installation's database does.  Durability is traded
# for speed: the cluster is thrown away.
set -euo pipefail

cmd=${1:-}
dir=${2:-}
if [ -z "$cmd" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop|pause|resume DIR" >&2
  exit 2
fi

bindir=${PG_BINDIR:-}
if [ -z "$bindir" ]; then
  for v in 15 16 17 14; do
    if [ -x "/usr/lib/postgresql/$v/bin/initdb" ]; then bindir=/usr/lib/postgresql/$v/bin; break; fi
  done
fi
if [ -z "$bindir" ] || [ ! -x "$bindir/pg_ctl" ]; then
  echo "$0: PostgreSQL server programs not found (install postgresql-15)" >&2
  exit 1
fi

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u "${PG_USER:-postgres}" -- "$@"
  else
    "$@"
  fi
}

run_server() {
  as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses='' -k $dir -c max_connections=300 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c shared_buffers=64MB" \
    start >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
}

case "$cmd" in
  pause)
    as_owner "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
    ;;
  resume)
    run_server
    ;;
  start)
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    if [ "$(id -u)" -eq 0 ]; then chown "${PG_USER:-postgres}:" "$dir"; fi
    chmod 755 "$dir"
    as_owner "$bindir/initdb" -D "$dir/data" -U tessel -A trust -E SQL_ASCII --locale=C --no-sync \
      >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    run_server
    echo "$dir"
    ;;
  stop)
    if [ -d "$dir/data" ]; then
      as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    ;;
  *)
    echo "usage: $0 start|stop|pause|resume DIR" >&2
    exit 2
    ;;
esac
