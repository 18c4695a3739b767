#!/usr/bin/env bash
# POST /tasks of one instance against its own database doing the same work with no service in
# front: what the service adds on top of the storage engine, per engine. Target >= 0.50 x.
#
#   bench/service/bare-db.sh [sqlite] [postgres] [postgres-accounts]    (default: all three)
#
# The bare run does everything one task creation does in the database, on the instance's own
# schema and seeded account: the session lookup, then in one transaction the next sort order,
# the INSERT into tasks (the same columns) and the account's event (whose id is the account's
# new version), on PostgreSQL also the lock on the account's row and the change notice; then
# the task read back.
#   sqlite    a python3 sqlite3 loop on a copy of the instance's file, with the service's
#             pragmas (WAL, synchronous=NORMAL, foreign keys); one connection, as SQLite takes
#             one writer at a time. Python's own cost makes this baseline slower than C would be.
#   postgres  pgbench with a script of those statements, prepared as the service prepares
#             them, as many clients as wrk has connections, on the same throw-away server
#             (scripts/pg-test-server.sh). All of them write to the one seeded account, as wrk
#             does, so they queue on that account's row lock.
#   postgres-accounts  the same with 16 accounts: wrk's requests take them in turn and each
#             pgbench transaction picks one, so writers mostly run side by side; this is where
#             handling requests on every core should show.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
connections=32
# Accounts of the postgres-accounts set; the service admits at most 30 new guests an hour from
# one address.
accounts=16

sets=("$@")
((${#sets[@]})) || sets=(sqlite postgres postgres-accounts)
for set in "${sets[@]}"; do
  case $set in sqlite | postgres | postgres-accounts) ;; *) echo "bench: no set named $set" >&2; exit 2 ;; esac
done

work=$(mktemp -d)
pg_dir='' pg_bin=''
results=$work/results
: >"$results"
cleanup() {
  # What was measured is shown even when a later set could not run.
  [[ ! -s $results ]] || report
  kill_instances
  [[ -z $pg_dir ]] || bash "$root/scripts/pg-test-server.sh" stop "$pg_dir" || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# label, base: POST /tasks under wrk, appended to results.
measure_service() {
  wrk -t2 -c"$connections" -d"${duration}s" --latency -s "$work/post.lua" "$2/tasks" >"$work/wrk.$1"
  echo "$1|service|$(wrk_figures "$work/wrk.$1")" >>"$results"
}

run_sqlite() {
  local base token
  base=$(start_instance sqlite)
  echo "bench: bare SQLite: seeding 500 tasks" >&2
  token=$(seed "$base")
  write_post_lua "$work/post.lua" "$token"
  stop_instances sqlite
  # Closed, so the copy holds everything; both runs start from the same tasks.
  cp -a "$work/sqlite/data" "$work/sqlite-bare"
  echo "bench: bare SQLite: the statements alone" >&2
  python3 - "$work/sqlite-bare/corvane.db" "$duration" >>"$results" <<'PY'
import datetime, json, sqlite3, sys, time, uuid

path, seconds = sys.argv[1], float(sys.argv[2])
db = sqlite3.connect(path, timeout=5, isolation_level=None)  # transactions as the service opens them
for pragma in ("PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON"):
    db.execute(pragma)
access_hash, user_id = db.execute("SELECT access_hash, user_id FROM sessions").fetchone()

def iso(ms):
    return datetime.datetime.fromtimestamp(ms / 1000, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.") + f"{ms % 1000:03d}Z"

done, started = 0, time.monotonic()
end = started + seconds
while time.monotonic() < end:
    ms = int(time.time() * 1000)
    db.execute("SELECT s.id, s.user_id, u.role, s.last_used_at FROM sessions s JOIN users u ON u.id = s.user_id "
               "WHERE s.access_hash = ? AND s.access_expires_at > ?", (access_hash, ms)).fetchone()
    task_id, now = str(uuid.uuid4()), iso(ms)
    db.execute("SAVEPOINT tx")
    order = db.execute("SELECT COALESCE(MAX(sort_order), -1) + 1 FROM tasks WHERE user_id = ?", (user_id,)).fetchone()[0]
    db.execute("INSERT INTO tasks (id, user_id, created_at, updated_at, sort_order, title, importance) "
               "VALUES (?, ?, ?, ?, ?, ?, ?)", (task_id, user_id, now, now, order, "压测任务", "medium"))
    db.execute("INSERT INTO account_events (user_id, kind, data, created_at) VALUES (?, ?, ?, ?)",
               (user_id, "tasks", json.dumps({"taskIds": [task_id], "at": now}, separators=(",", ":")), ms))
    db.execute("RELEASE tx")
    db.execute("SELECT * FROM tasks WHERE id = ? AND user_id = ? AND deleted_at IS NULL", (task_id, user_id)).fetchone()
    done += 1
rate = done / (time.monotonic() - started)
print(f"sqlite|bare|{rate} 0 0")
PY
  base=$(start_instance sqlite)
  echo "bench: bare SQLite: the service" >&2
  measure_service sqlite "$base"
  stop_instances sqlite
}

# One server for the run, started on first use (not inside $(...), so cleanup knows it).
ensure_pg() {
  [[ -z $pg_dir ]] || return 0
  local env_line
  env_line=$(bash "$root/scripts/pg-test-server.sh" start)
  eval "$env_line"
  pg_dir=$CORVANE_PG_DIR
  pg_bin=$(sed -n 's/^bin=//p' "$pg_dir/.corvane-pg-test")
  [[ -x $pg_bin/pgbench ]] || { echo "bench: $pg_bin/pgbench is missing; install the Debian package postgresql" >&2; return 1; }
}

# The service's writers to one account take turns on the account's row with FOR NO KEY UPDATE,
# which goes with the KEY SHARE the INSERT's foreign key check holds; so do these.
# pgbench reads :name anywhere in a command, quotes or not: the time format, whose colons would
# be taken for variables, comes in as one. USER and HASH are filled in per account.
write_pgbench_template() {
  cat >"$1" <<'SQL'
SELECT s.id, s.user_id, u.role, s.last_used_at FROM sessions s JOIN users u ON u.id = s.user_id
  WHERE s.access_hash = HASH AND s.access_expires_at > 0;
BEGIN;
SELECT COALESCE(MAX(sort_order), -1) + 1 AS next_order FROM tasks WHERE user_id = USER \gset
INSERT INTO tasks (id, user_id, created_at, updated_at, sort_order, title, importance)
  VALUES (gen_random_uuid()::text, USER,
          to_char(clock_timestamp() AT TIME ZONE 'UTC', :iso),
          to_char(clock_timestamp() AT TIME ZONE 'UTC', :iso),
          :next_order, '压测任务', 'medium')
  RETURNING id AS task_id, created_at AS task_at \gset
SELECT 1 FROM users WHERE id = USER FOR NO KEY UPDATE;
INSERT INTO account_events (user_id, kind, data, created_at)
  VALUES (USER, 'tasks', '{"taskIds":["' || CAST(:task_id AS text) || '"],"at":"' || CAST(:task_at AS text) || '"}',
          (extract(epoch FROM clock_timestamp()) * 1000)::bigint);
SELECT pg_notify('corvane_events_' || md5(current_schema()), 'account:' || USER);
COMMIT;
SELECT * FROM tasks WHERE id = :task_id AND user_id = USER AND deleted_at IS NULL;
SQL
}

# label, accounts: the seeded account and accounts-1 more guests; wrk takes them in turn, and
# pgbench one script per account, picked at random for each transaction.
run_postgres() {
  local label=$1 accounts=$2 db=bench_${1//-/_} url base token i
  ensure_pg
  url=$(bash "$root/scripts/pg-test-server.sh" createdb "$pg_dir" "$db")
  base=$(start_instance "$label" --database "$url")
  echo "bench: bare PostgreSQL ($accounts accounts): seeding 500 tasks" >&2
  token=$(seed "$base")
  local tokens=("$token")
  for ((i = 2; i <= accounts; i++)); do
    tokens+=("$(curl -sf -XPOST "$base/auth/guest" -H 'Content-Type: application/json' \
      -d "{\"deviceId\":\"bench-$i\"}" | python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["accessToken"])')")
    [[ -n ${tokens[-1]} ]] || { echo "bench: the guest account bench-$i was refused" >&2; return 1; }
  done
  write_post_lua "$work/post.lua" "${tokens[@]}"
  echo "bench: bare PostgreSQL ($accounts accounts): the service" >&2
  measure_service "$label" "$base"
  # Stopped, so its change listener takes no CPU from pgbench.
  stop_instances "$label"
  write_pgbench_template "$work/create.sql"
  mkdir -p "$work/$label/scripts"
  "$pg_bin/psql" -h "$CORVANE_PG_HOST" -p "$CORVANE_PG_PORT" -U "$CORVANE_PG_USER" -d "$db" -XAt -F ' ' \
    -c "SELECT access_hash, user_id FROM sessions" >"$work/$label/sessions"
  python3 -c '
import re, sys
template = open(sys.argv[1]).read()
for n, line in enumerate(open(sys.argv[2])):
    access_hash, user_id = line.split()
    # Written into SQL as literals: only what the service makes (hex, ids) goes in.
    if not all(re.fullmatch(r"[0-9A-Za-z_-]+", value) for value in (access_hash, user_id)):
        sys.exit(f"bench: unexpected session row: {line.strip()}")
    quote = lambda text: chr(39) + text + chr(39)
    script = template.replace("HASH", quote(access_hash)).replace("USER", quote(user_id))
    open(f"{sys.argv[3]}/{n}.sql", "w").write(script)
' "$work/create.sql" "$work/$label/sessions" "$work/$label/scripts"
  local scripts=()
  for i in "$work/$label/scripts"/*.sql; do scripts+=(-f "$i"); done
  echo "bench: bare PostgreSQL ($accounts accounts): pgbench" >&2
  "$pg_bin/pgbench" -n -h "$CORVANE_PG_HOST" -p "$CORVANE_PG_PORT" -U "$CORVANE_PG_USER" -M prepared \
    -c "$connections" -j 2 -T "$duration" -D iso='YYYY-MM-DD"T"HH24:MI:SS.MS"Z"' "${scripts[@]}" \
    "$db" >"$work/pgbench" 2>"$work/pgbench.err" || {
    tail -n 20 "$work/pgbench.err" >&2
    return 1
  }
  python3 -c '
import re, sys
text = open(sys.argv[1]).read()
tps = float(re.search(r"tps = ([\d.]+) \(without initial connection time\)", text).group(1))
failed = re.search(r"number of failed transactions: (\d+)", text)
print(f"{sys.argv[2]}|bare|{tps} 0 {failed.group(1) if failed else 0}")
' "$work/pgbench" "$label" >>"$results"
}

report() {
  python3 - "$results" "$duration" "$connections" "$accounts" <<'PY'
import sys
target = 0.5
data = {}
for line in open(sys.argv[1]):
    label, side, figures = line.strip().split("|")
    rps, latency, failed = figures.split()
    data.setdefault(label, {})[side] = (float(rps), float(latency), int(failed))
print(f"\nPOST /tasks against the same statements run on the bare database ({sys.argv[3]} connections, {sys.argv[2]} s each, one run)")
print(f"{'engine':<12}{'run':<48}{'req/s':>10}{'failed':>8}")
names = {"sqlite": ("SQLite", "python3 sqlite3, one connection"),
         "postgres": ("PostgreSQL", f"pgbench, {sys.argv[3]} clients"),
         "postgres-accounts": ("PostgreSQL", f"pgbench, {sys.argv[3]} clients, {sys.argv[4]} accounts")}
for label, sides in data.items():
    if len(sides) < 2:
        continue  # cut short
    engine, bare_name = names[label]
    service, bare = sides["service"], sides["bare"]
    ratio = service[0] / bare[0] if bare[0] > 0 else float("nan")
    verdict = "within target" if ratio >= target else "UNDER TARGET"
    if bare[0] <= 0 or bare[2] > 0:
        verdict = "NO BASELINE (its transactions failed)"
    print(f"{engine:<12}{'alone: ' + bare_name + ' (baseline)':<48}{bare[0]:>10.0f}{bare[2]:>8}")
    through = "POST /tasks through the service" + (f", {sys.argv[4]} accounts" if label.endswith("accounts") else "")
    print(f"{'':<12}{through:<48}{service[0]:>10.0f}{service[2]:>8}")
    print(f"{'':<12}service × baseline {ratio:.2f}, target >= {target:.2f}: {verdict}")
PY
}

for set in "${sets[@]}"; do
  case $set in
    sqlite) run_sqlite ;;
    postgres) run_postgres postgres 1 ;;
    postgres-accounts) run_postgres postgres-accounts "$accounts" ;;
  esac
done
# The table comes from cleanup, which runs on every exit.
