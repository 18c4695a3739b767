#!/usr/bin/env bash
# Loads the reference service with wrk over loopback: the 500-task list and task creation,
# each against the service's own trivial health endpoint measured in the same run.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${CORVANE_SERVICE_BIN:-$root/build/service/corvane-service}
duration=${BENCH_SECONDS:-5}
[[ -x $bin ]] || { echo "bench: $bin is missing; run make build" >&2; exit 1; }
command -v wrk >/dev/null || { echo "bench: wrk is missing; run scripts/setup.sh" >&2; exit 1; }

work=$(mktemp -d)
"$bin" --listen 127.0.0.1:0 --data-dir "$work/data" --quiet >"$work/out" 2>"$work/err" &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do grep -q listening "$work/out" && break; sleep 0.1; done
base="http://$(sed -n 's/^corvane-service listening on //p' "$work/out")/api/v1"

token=$(curl -sf -XPOST "$base/auth/guest" -H 'Content-Type: application/json' -d '{"deviceId":"bench"}' |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["accessToken"])')
echo "bench: seeding 500 tasks"
python3 - "$base" "$token" <<'PY'
import json, sys, urllib.request
base, token = sys.argv[1], sys.argv[2]
for i in range(500):
    body = json.dumps({"title": f"任务 {i} 明天下午3点开会", "description": "写一点描述",
                       "startDate": "2026-12-16T07:00:00.000Z", "dueDate": "2026-12-16T08:00:00.000Z",
                       "importance": "high", "tags": ["工作"],
                       "checklist": [{"id": "c1", "text": "准备", "checked": False, "order": 0}]}).encode()
    request = urllib.request.Request(base + "/tasks", data=body, method="POST",
                                     headers={"Content-Type": "application/json", "Authorization": "Bearer " + token})
    urllib.request.urlopen(request).read()
PY
cat >"$work/post.lua" <<LUA
wrk.method = "POST"
wrk.body = '{"title":"压测任务","importance":"medium"}'
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Authorization"] = "Bearer $token"
LUA

cat >"$work/guess.lua" <<'LUA'
wrk.method = "POST"
wrk.body = '{"email":"nobody@example.com","password":"wrong-guess","deviceId":"bench"}'
wrk.headers["Content-Type"] = "application/json"
LUA

measure() { # name, wrk arguments...; prints "name rps p99_ms errors"
  local name=$1; shift
  local out; out=$(wrk -t2 -c32 -d"${duration}s" --latency "$@")
  python3 - "$name" <<PY
import re, sys
text = """$out"""
rps = float(re.search(r"Requests/sec:\s+([\d.]+)", text).group(1))
p99 = re.search(r"99%\s+([\d.]+)(us|ms|s)", text)
ms = float(p99.group(1)) * {"us": 0.001, "ms": 1, "s": 1000}[p99.group(2)]
errors = 0
socket = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", text)
if socket:
    errors += sum(int(n) for n in socket.groups())
non2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", text)
if non2xx:
    errors += int(non2xx.group(1))
print(sys.argv[1], rps, ms, errors)
PY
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
# this run's instance is stopped first so it takes no CPU from them.
kill $pid 2>/dev/null || true
wait $pid 2>/dev/null || true
bash "$root/bench/service/engines.sh"
