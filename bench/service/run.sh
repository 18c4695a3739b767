#!/usr/bin/env bash
# Loads the reference service with wrk over loopback: the 500-task list and task creation,
# each against the service's own trivial health endpoint measured in the same run. Then, each
# against its own baseline of the same run: engines.sh (SQLite, PostgreSQL, two instances),
# bare-db.sh (POST /tasks against its statements on the bare database: pgbench, python3 sqlite3),
# cores.sh (one instance on one core, then two), live.sh and assistant.sh.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

work=$(mktemp -d)
trap 'kill_instances; rm -rf "$work"' EXIT
base=$(start_instance main)

echo "bench: seeding 500 tasks"
token=$(seed "$base")
write_post_lua "$work/post.lua" "$token"

cat >"$work/guess.lua" <<'LUA'
wrk.method = "POST"
wrk.body = '{"email":"nobody@example.com","password":"wrong-guess","deviceId":"bench"}'
wrk.headers["Content-Type"] = "application/json"
LUA

measure() { # name, wrk arguments...; prints "name rps p99_ms errors"
  local name=$1; shift
  wrk -t2 -c32 -d"${duration}s" --latency "$@" >"$work/wrk.$name"
  echo "$name $(wrk_figures "$work/wrk.$name")"
}
results=$(
  measure health "$base/health"
  # The app's HTTP client (and any browser) asks for gzip; the plain answer is shown beside it.
  measure list -H "Authorization: Bearer $token" -H "Accept-Encoding: gzip, deflate" "$base/tasks?limit=500"
  measure list-plain -H "Authorization: Bearer $token" "$base/tasks?limit=500"
  measure create -s "$work/post.lua" "$base/tasks"
  # 16 connections guessing passwords the whole time /health is measured.
  wrk -t1 -c16 -d"$((duration + 2))s" -s "$work/guess.lua" "$base/auth/email/login-password" >"$work/guess" &
  sleep 1
  measure health-guessing "$base/health"
  wait
)
python3 - <<PY
rows = [line.split() for line in """$results""".strip().splitlines()]
data = {name: (float(rps), float(p99), int(err)) for name, rps, p99, err in rows}
health = data["health"][0]
print("\nreference service under wrk (32 connections, ${duration} s each, one run)")
print(f"{'endpoint':<28}{'req/s':>10}{'× health':>10}{'p99 ms':>10}{'failed':>8}")
for name, label in [("health", "GET /health (baseline)"), ("list", "GET /tasks?limit=500 gzip"),
                    ("list-plain", "GET /tasks?limit=500 plain"), ("create", "POST /tasks"),
                    ("health-guessing", "GET /health, 16 guessing")]:
    rps, p99, err = data[name]
    print(f"{label:<28}{rps:>10.0f}{rps / health:>10.2f}{p99:>10.1f}{err:>8}")
print("targets: task list (as the app asks for it) >= 0.30 x health, p99 < 20 ms at 32 connections, no failed request;")
print("         /health while 16 connections post wrong passwords >= 0.80 x health")
PY

# The same loads on each storage engine, and on two instances sharing one PostgreSQL database;
# task creation against the same statements on the bare database; /health and the list on one
# core against two; then the live events and the assistant's streamed answers.
# This run's instance is stopped first so it takes no CPU from them.
stop_instances main
bash "$root/bench/service/engines.sh"
bash "$root/bench/service/bare-db.sh"
bash "$root/bench/service/cores.sh"
bash "$root/bench/service/live.sh"
bash "$root/bench/service/assistant.sh"
