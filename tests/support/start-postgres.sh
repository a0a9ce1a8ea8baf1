#!/usr/bin/env bash
# Starts a throw-away PostgreSQL cluster on a loopback port for the test suite.
# Source it: it exports QV_TEST_PG_URL / QV_TEST_PG_PASSWORD and defines stop_test_postgres.
# Tests create and drop databases of their own inside this cluster.
set -euo pipefail

# Free loopback ports from 25432 on, unless one is given: below Linux's range for outgoing
# connections (32768-60999), where a connection of anything else running (or one in
# TIME-WAIT) could hold the port between this check and the server's bind.
pg_ports=("${QV_PG_PORT:-}")
if [ -z "${QV_PG_PORT:-}" ]; then
  pg_ports=()
  for port in $(seq 25432 25499); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || pg_ports+=("$port")
    [ ${#pg_ports[@]} -ge 5 ] && break
  done
fi
pg_bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
QV_PG_DIR=$(mktemp -d "${TMPDIR:-/tmp}/qvpg.XXXXXX")
chmod 755 "$QV_PG_DIR"
pg_password=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')

as_pg() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
[ "$(id -u)" -eq 0 ] && chown postgres "$QV_PG_DIR"

printf '%s\n' "$pg_password" > "$QV_PG_DIR/pwfile"
[ "$(id -u)" -eq 0 ] && chown postgres "$QV_PG_DIR/pwfile"
if ! as_pg "$pg_bin/initdb" -D "$QV_PG_DIR/data" -U qvadmin --pwfile="$QV_PG_DIR/pwfile" \
  -A scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$QV_PG_DIR/initdb.log" 2>&1; then
  echo "start-postgres: initdb failed in $QV_PG_DIR (can the postgres user reach it?):" >&2
  cat "$QV_PG_DIR/initdb.log" >&2
  return 1 2>/dev/null || exit 1
fi
rm -f "$QV_PG_DIR/pwfile"
# A busy machine can take more than pg_ctl's default minute to start a cluster. A port
# taken since it was checked is no reason to fail: the next free one is tried.
pg_started=0
for QV_PG_PORT in "${pg_ports[@]}"; do
  if as_pg "$pg_bin/pg_ctl" -D "$QV_PG_DIR/data" -l "$QV_PG_DIR/server.log" -w -t 300 \
    -o "-p $QV_PG_PORT -k $QV_PG_DIR -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=200" \
    start >/dev/null; then
    pg_started=1
    break
  fi
  grep -q "could not bind" "$QV_PG_DIR/server.log" || break
done
if [ $pg_started -eq 0 ]; then
  echo "start-postgres: the test cluster did not start on port ${QV_PG_PORT:-(none free)}:" >&2
  cat "$QV_PG_DIR/server.log" >&2
  return 1 2>/dev/null || exit 1
fi

export QV_TEST_PG_URL="postgresql://qvadmin@127.0.0.1:$QV_PG_PORT/postgres"
export QV_TEST_PG_PASSWORD="$pg_password"
export QV_PG_DIR pg_bin

stop_test_postgres() {
  as_pg "$pg_bin/pg_ctl" -D "$QV_PG_DIR/data" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$QV_PG_DIR"
}
