#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the tests and benchmarks: a data folder
# and the server's Unix socket inside one folder, no network port.
#
#   scripts/pg_cluster.sh start DIR   # prints the TESSEL_PG_SERVICE value (DIR)
#   scripts/pg_cluster.sh start DIR --tls PORT
#                                     # also TLS on 127.0.0.1:PORT: a CA and a
#                                     # server certificate (localhost,
#                                     # 127.0.0.1) made with openssl in
#                                     # DIR/tls, hostssl with scram-sha-256
#                                     # only; prints a second line, the TCP
#                                     # connection string; the password of
#                                     # role tessel is in DIR/tls/password
#                                     # (mode 0600); DIR/tls/other-ca.crt is
#                                     # a CA that signed nothing
#   scripts/pg_cluster.sh stop DIR    # stops the server and removes DIR
#   scripts/pg_cluster.sh pause DIR   # stops the server, keeps the cluster
#   scripts/pg_cluster.sh resume DIR  # starts the paused server again
#   scripts/pg_cluster.sh standby DIR PRIMARY
#                                     # a streaming standby of the running
#                                     # cluster in PRIMARY (pg_basebackup -R),
#                                     # made synchronous: PRIMARY then commits
#                                     # only what the standby holds
#   scripts/pg_cluster.sh kill DIR    # stops the server at once (-m immediate)
#   scripts/pg_cluster.sh promote DIR # makes a standby the primary
#
# Run as root, the server runs as the unprivileged user "postgres" (or
# $PG_USER).  Its databases keep texts as the bytes they are given
# (SQL_ASCII), as an installation's database does.  Durability is traded
# for speed: the cluster is thrown away.
set -euo pipefail

cmd=${1:-}
dir=${2:-}
tls_port=
primary=
if [ "$cmd" = standby ]; then
  primary=${3:-}
  if [ -z "$primary" ]; then echo "usage: $0 standby DIR PRIMARY" >&2; exit 2; fi
fi
if [ "${3:-}" = "--tls" ]; then
  tls_port=${4:-}
  case "$tls_port" in ''|*[!0-9]*) echo "usage: $0 start DIR --tls PORT" >&2; exit 2 ;; esac
fi
if [ -z "$cmd" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop|pause|resume DIR [--tls PORT]" >&2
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
  # A TLS cluster listens on the loopback (its port is in its configuration).
  local listen="''"
  if [ -d "$dir/tls" ]; then listen=127.0.0.1; fi
  # A primary with a synchronous standby, and the standby, keep commits.
  local sync=off
  if [ -f "$dir/synchronous" ]; then sync=on; fi
  as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses=$listen -k $dir -c max_connections=300 -c fsync=off -c synchronous_commit=$sync -c full_page_writes=off -c shared_buffers=64MB" \
    start >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
}

# A CA, a server certificate it signs for localhost and 127.0.0.1, the
# server's TLS settings, and pg_hba.conf: local sockets trusted, TCP only
# over TLS with scram-sha-256.
make_tls() {
  local t="$dir/tls"
  mkdir -p "$t"
  (
    cd "$t"
    umask 077
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "/CN=tessel test CA" \
      -keyout ca.key -out ca.crt
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "/CN=tessel other CA" \
      -keyout other-ca.key -out other-ca.crt
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=localhost" -keyout server.key -out server.csr
    printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >server.ext
    openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
      -extfile server.ext -out server.crt
    openssl rand -hex 16 >password
    rm -f ca.key other-ca.key server.csr server.ext ca.srl
  ) >"$dir/tls.log" 2>&1 || { cat "$dir/tls.log" >&2; exit 1; }
  chmod 644 "$t/ca.crt" "$t/other-ca.crt" "$t/server.crt"
  chmod 755 "$t"
  install -m 600 "$t/server.crt" "$dir/data/server.crt"
  install -m 600 "$t/server.key" "$dir/data/server.key"
  rm -f "$t/server.key"
  if [ "$(id -u)" -eq 0 ]; then chown "${PG_USER:-postgres}:" "$dir/data/server.crt" "$dir/data/server.key"; fi
  cat >>"$dir/data/postgresql.conf" <<EOF2
port = $tls_port
ssl = on
ssl_cert_file = 'server.crt'
ssl_key_file = 'server.key'
password_encryption = 'scram-sha-256'
EOF2
  cat >"$dir/data/pg_hba.conf" <<EOF2
local all all trust
hostssl all all 127.0.0.1/32 scram-sha-256
EOF2
}

case "$cmd" in
  pause)
    as_owner "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
    ;;
  resume)
    run_server
    ;;
  kill)
    as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null
    ;;
  promote)
    as_owner "$bindir/pg_ctl" -D "$dir/data" -w promote >/dev/null
    ;;
  standby)
    primary=$(cd "$primary" && pwd)
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    if [ "$(id -u)" -eq 0 ]; then chown "${PG_USER:-postgres}:" "$dir"; fi
    chmod 755 "$dir"
    as_owner "$bindir/pg_basebackup" -h "$primary" -U tessel -D "$dir/data" -R -X stream \
      >"$dir/basebackup.log" 2>&1 || { cat "$dir/basebackup.log" >&2; exit 1; }
    echo "primary_conninfo = 'host=$primary user=tessel application_name=standby'" |
      as_owner tee -a "$dir/data/postgresql.auto.conf" >/dev/null
    touch "$dir/synchronous"
    run_server
    # Only now the primary waits for its standby: the standby's copy of the
    # configuration must not wait for one after its promotion.
    as_owner "$bindir/psql" -h "$primary" -U tessel -d postgres -qAt \
      -c "alter system set synchronous_standby_names = 'standby'" >/dev/null
    touch "$primary/synchronous"
    as_owner "$bindir/pg_ctl" -D "$primary/data" -m fast -w stop >/dev/null
    (dir=$primary; run_server)
    for _ in $(seq 100); do
      state=$(as_owner "$bindir/psql" -h "$primary" -U tessel -d postgres -qAt \
        -c "select sync_state from pg_stat_replication")
      if [ "$state" = sync ]; then break; fi
      sleep 0.1
    done
    if [ "$state" != sync ]; then echo "$0: the standby did not become synchronous" >&2; exit 1; fi
    echo "$dir"
    ;;
  start)
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    if [ "$(id -u)" -eq 0 ]; then chown "${PG_USER:-postgres}:" "$dir"; fi
    chmod 755 "$dir"
    as_owner "$bindir/initdb" -D "$dir/data" -U tessel -A trust -E SQL_ASCII --locale=C --no-sync \
      >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    if [ -n "$tls_port" ]; then make_tls; fi
    run_server
    echo "$dir"
    if [ -n "$tls_port" ]; then
      # The login pair of TCP sessions; the socket stays trusted for setup.
      as_owner "$bindir/psql" -h "$dir" -p "$tls_port" -U tessel -d postgres -qAt \
        -c "alter role tessel password '$(cat "$dir/tls/password")'" >/dev/null
      echo "host=localhost port=$tls_port dbname=postgres user=tessel sslmode=verify-full sslrootcert=$dir/tls/ca.crt"
    fi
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
