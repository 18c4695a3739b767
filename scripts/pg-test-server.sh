#!/usr/bin/env bash
# A throw-away PostgreSQL server for tests and the bench, in a temporary directory.
#
#   eval "$(scripts/pg-test-server.sh start)"      # exports CORVANE_PG_DIR, CORVANE_TEST_DATABASE_URL, ...
#   scripts/pg-test-server.sh createdb DIR NAME    # another database; prints its URL
#   scripts/pg-test-server.sh url DIR [NAME]       # the URL of a database (default corvane_test)
#   scripts/pg-test-server.sh stop DIR             # stops the server and removes DIR
#
# It listens on a Unix socket inside DIR and on 127.0.0.1 only, and lets every local
# connection in without a password (trust): it holds nothing but test data and lives for
# one run. Never point it at real data. fsync is off: a crash loses it, which is fine here.
#
# Settings: CORVANE_PG_BIN (a PostgreSQL bin directory; default the newest under
# /usr/lib/postgresql), CORVANE_PG_OS_USER (who runs the server when started as root;
# default corvane-pg, made as a system user when missing), CORVANE_PG_MAX_CONNECTIONS (100).
set -euo pipefail

readonly DB_USER=corvane
readonly DEFAULT_DB=corvane_test
readonly MARKER=.corvane-pg-test

die() { echo "pg-test-server: $*" >&2; exit 1; }

find_bin() {
  local dir=${CORVANE_PG_BIN:-}
  if [[ -z $dir ]]; then
    local installed=(/usr/lib/postgresql/*/bin)
    [[ -d ${installed[0]} ]] && dir=$(printf '%s\n' "${installed[@]}" | sort -V | tail -n 1)
    [[ -n $dir ]] || die "no PostgreSQL server under /usr/lib/postgresql; install it with scripts/setup.sh (Debian package postgresql)"
  fi
  local tool
  for tool in initdb pg_ctl postgres pg_isready createdb psql; do
    [[ -x $dir/$tool ]] || die "$dir/$tool is missing; install the Debian packages postgresql and postgresql-client"
  done
  echo "$dir"
}

# initdb and postgres refuse to run as root, so root hands them to an unprivileged user.
server_user() {
  if [[ $(id -u) -ne 0 ]]; then id -un; return; fi
  local user=${CORVANE_PG_OS_USER:-corvane-pg}
  if ! id -u "$user" >/dev/null 2>&1; then
    # Two starts at once may race here; the loser finds the user made by the winner.
    useradd --system --user-group --no-create-home --home-dir /nonexistent \
      --shell /usr/sbin/nologin "$user" >/dev/null 2>&1 || true
    id -u "$user" >/dev/null 2>&1 || user=nobody
  fi
  echo "$user"
}

as_server() { # user, command...
  local user=$1; shift
  if [[ $(id -u) -eq 0 && $user != root ]]; then
    runuser -u "$user" -- "$@"
  else
    "$@"
  fi
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

valid_db_name() { [[ $1 =~ ^[a-z_][a-z0-9_]{0,62}$ ]]; }

# Loads the state `start` left in DIR; refuses directories it did not make.
load() {
  local dir=${1:-}
  [[ -n $dir ]] || die "name the server's directory (CORVANE_PG_DIR)"
  [[ -f $dir/$MARKER ]] || die "$dir is not a server made by this script"
  # Read, never sourced: only the keys it wrote.
  local key value
  bin='' user='' port=''
  while IFS='=' read -r key value; do
    case $key in
      bin) bin=$value ;;
      user) user=$value ;;
      port) port=$value ;;
    esac
  done <"$dir/$MARKER"
  [[ -x $bin/pg_ctl && $user =~ ^[a-z_][a-z0-9_-]*$ && $port =~ ^[0-9]*$ ]] || die "$dir/$MARKER is damaged"
}

# Single-quoted for the caller's eval; the values never hold a quote, but stay safe if they do.
quote() { printf "'%s'" "${1//\'/\'\\\'\'}"; }

url_for() { # dir, port, database
  echo "postgresql://$DB_USER@/$3?host=$1&port=$2"
}

start() {
  local bin user dir port ok=0
  bin=$(find_bin)
  user=$(server_user)
  # The socket path must stay under the 107-byte limit, so the directory lives in /tmp.
  # DIR and the state file stay the caller's; the server user owns only data/, sock/ and log/,
  # so it cannot change what `stop` later reads as root.
  dir=$(mktemp -d /tmp/corvane-pg.XXXXXX)
  printf 'bin=%s\nuser=%s\nport=\n' "$bin" "$user" >"$dir/$MARKER"
  # Interrupted or failed before the end: leave no server or directory behind.
  trap 'as_server "$user" "$bin/pg_ctl" stop -D "$dir/data" -m immediate >/dev/null 2>&1 || true; rm -rf "$dir"' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM HUP
  chmod 0755 "$dir"
  mkdir -m 0700 "$dir/data" "$dir/log"
  mkdir -m 0755 "$dir/sock"
  [[ $(id -u) -ne 0 ]] || chown "$user:" "$dir/data" "$dir/log" "$dir/sock"
  local sock=$dir/sock
  cd "$dir"

  if ! as_server "$user" "$bin/initdb" -D "$dir/data" -U "$DB_USER" --no-locale -E UTF8 \
      --auth=trust --no-instructions --no-sync >"$dir/initdb.log" 2>&1; then
    cat "$dir/initdb.log" >&2
    die "initdb failed (as user $user)"
  fi
  # Only the socket and loopback; no IPv6 or replication entries.
  as_server "$user" tee "$dir/data/pg_hba.conf" >/dev/null <<'HBA'
local all all trust
host  all all 127.0.0.1/32 trust
HBA

  for _ in 1 2 3; do
    port=$(free_port)
    as_server "$user" tee "$dir/data/postgresql.auto.conf" >/dev/null <<CONF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$sock'
max_connections = ${CORVANE_PG_MAX_CONNECTIONS:-100}
fsync = off
synchronous_commit = off
full_page_writes = off
CONF
    # The server must not hold the caller's output open: `eval "$(... start)"` waits for it.
    as_server "$user" "$bin/pg_ctl" start -W -D "$dir/data" -l "$dir/log/server.log" \
      </dev/null >>"$dir/pg_ctl.log" 2>&1 || true
    local waited
    for waited in $(seq 150); do
      if "$bin/pg_isready" -q -h "$sock" -p "$port" -U "$DB_USER" -d postgres; then ok=1; break; fi
      # Gone already (port taken between the probe and the bind): try another port.
      ((waited < 10)) || as_server "$user" "$bin/pg_ctl" status -D "$dir/data" >/dev/null 2>&1 || break
      sleep 0.2
    done
    ((ok)) && break
    as_server "$user" "$bin/pg_ctl" stop -D "$dir/data" -m immediate >/dev/null 2>&1 || true
  done
  if ((!ok)); then
    tail -n 30 "$dir/log/server.log" "$dir/pg_ctl.log" >&2 2>/dev/null || true
    die "the server did not become ready"
  fi

  printf 'bin=%s\nuser=%s\nport=%s\n' "$bin" "$user" "$port" >"$dir/$MARKER"
  "$bin/createdb" -h "$sock" -p "$port" -U "$DB_USER" "$DEFAULT_DB" >&2 || die "could not create $DEFAULT_DB"
  trap - EXIT INT TERM HUP
  echo "pg-test-server: PostgreSQL $("$bin/postgres" --version | awk '{print $3}') in $dir, port $port" >&2
  echo "export CORVANE_PG_DIR=$(quote "$dir") CORVANE_PG_HOST=$(quote "$sock") CORVANE_PG_PORT=$port" \
    "CORVANE_PG_USER=$DB_USER CORVANE_TEST_DATABASE_URL=$(quote "$(url_for "$sock" "$port" "$DEFAULT_DB")")"
}

stop() {
  local dir=${1:-${CORVANE_PG_DIR:-}}
  if [[ -n $dir && ! -e $dir ]]; then echo "pg-test-server: $dir is already gone" >&2; return 0; fi
  local bin user port
  load "$dir"
  as_server "$user" "$bin/pg_ctl" stop -D "$dir/data" -m immediate -t 30 >/dev/null 2>&1 || true
  # pg_ctl could not stop it (data directory damaged): end the postmaster by its recorded id.
  local pid
  pid=$(head -n 1 "$dir/data/postmaster.pid" 2>/dev/null || true)
  # The file belongs to the server user: act only on a postgres process of that user.
  if [[ $pid =~ ^[0-9]+$ ]] && [[ $(ps -o uid=,comm= -p "$pid" 2>/dev/null) =~ ^\ *$(id -u "$user")\ +postgres$ ]]; then
    kill -QUIT "$pid" 2>/dev/null || true
    sleep 1
  fi
  rm -rf "$dir"
}

make_db() {
  local dir=${1:-} name=${2:-}
  local bin user port
  load "$dir"
  valid_db_name "$name" || die "database names are lower-case letters, digits and _: $name"
  "$bin/createdb" -h "$dir/sock" -p "$port" -U "$DB_USER" "$name" >&2
  url_for "$dir/sock" "$port" "$name"
}

url() {
  local dir=${1:-} name=${2:-$DEFAULT_DB}
  local bin user port
  load "$dir"
  valid_db_name "$name" || die "database names are lower-case letters, digits and _: $name"
  url_for "$dir/sock" "$port" "$name"
}

case ${1:-} in
  start) start ;;
  stop) stop "${2:-}" ;;
  createdb) make_db "${2:-}" "${3:-}" ;;
  url) url "${2:-}" "${3:-}" ;;
  *) echo "usage: $0 start | stop DIR | createdb DIR NAME | url DIR [NAME]" >&2; exit 2 ;;
esac
