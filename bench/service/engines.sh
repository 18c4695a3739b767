#!/usr/bin/env bash
# The task list and task creation under wrk on each storage engine: one instance on SQLite, one
# on PostgreSQL, two on one PostgreSQL database (a wrk per instance, run together and added
# up). Each figure is given against /health of the same instances in the same run, since the
# machine's speed cancels out of that ratio.
#
#   bench/service/engines.sh [sqlite] [postgres] [postgres-pair]    (default: all three)
#
# PostgreSQL comes from scripts/pg-test-server.sh, a throw-away server for this run.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${CORVANE_SERVICE_BIN:-$root/build/service/corvane-service}
duration=${BENCH_SECONDS:-5}
connections=32
[[ -x $bin ]] || { echo "bench: $bin is missing; run make build" >&2; exit 1; }
command -v wrk >/dev/null || { echo "bench: wrk is missing; run scripts/setup.sh" >&2; exit 1; }

sets=("$@")
((${#sets[@]})) || sets=(sqlite postgres postgres-pair)
for set in "${sets[@]}"; do
  case $set in sqlite | postgres | postgres-pair) ;; *) echo "bench: no set named $set" >&2; exit 2 ;; esac
done

work=$(mktemp -d)
pg_dir=''
results=$work/results
: >"$results"
cleanup() {
  # What was measured is shown even when a later set could not run.
  [[ ! -s $results ]] || report
  local file
  for file in "$work"/*/pid; do
    [[ -f $file ]] || continue
    kill "$(cat "$file")" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  [[ -z $pg_dir ]] || bash "$root/scripts/pg-test-server.sh" stop "$pg_dir" || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Starts one instance (name, extra flags...) and prints its API base URL.
start_instance() {
  local name=$1; shift
  local dir=$work/$name
  mkdir -p "$dir"
  "$bin" --listen 127.0.0.1:0 --data-dir "$dir/data" --quiet "$@" >"$dir/out" 2>"$dir/err" &
  echo $! >"$dir/pid"
  local _
  for _ in $(seq 300); do
    grep -q listening "$dir/out" && break
    kill -0 "$(cat "$dir/pid")" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q listening "$dir/out"; then
    if grep -q 'unknown option --database' "$dir/err"; then
      echo "bench: $bin does not accept --database yet: build it with the PostgreSQL engine" >&2
    else
      echo "bench: the instance '$name' did not start; its last words:" >&2
      tail -n 10 "$dir/err" >&2
    fi
    return 1
  fi
  echo "http://$(sed -n 's/^corvane-service listening on //p' "$dir/out")/api/v1"
}

# A guest's access token and 500 tasks, as bench/service/run.sh seeds them.
seed() { # base -> token
  local base=$1 token
  token=$(curl -sf -XPOST "$base/auth/guest" -H 'Content-Type: application/json' -d '{"deviceId":"bench"}' |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["accessToken"])')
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
  echo "$token"
}

cat >"$work/parse.py" <<'PY'
# wrk outputs of one load run together -> "rps p99_ms errors": rates added, the worst p99.
import re, sys
rps, p99, errors = 0.0, 0.0, 0
for path in sys.argv[1:]:
    text = open(path).read()
    rps += float(re.search(r"Requests/sec:\s+([\d.]+)", text).group(1))
    m = re.search(r"99%\s+([\d.]+)(us|ms|s)", text)
    p99 = max(p99, float(m.group(1)) * {"us": 0.001, "ms": 1, "s": 1000}[m.group(2)])
    socket = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", text)
    if socket:
        errors += sum(int(n) for n in socket.groups())
    non2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", text)
    if non2xx:
        errors += int(non2xx.group(1))
print(rps, p99, errors)
PY

# set label, endpoint, token, bases...: one load spread over the instances, appended to results.
measure() {
  local label=$1 endpoint=$2 token=$3; shift 3
  local bases=("$@") per=$((connections / $#)) outs=() i=0 base
  for base in "${bases[@]}"; do
    local args=(-t1 -c"$per" -d"${duration}s" --latency)
    case $endpoint in
      health) args+=("$base/health") ;;
      list) args+=(-H "Authorization: Bearer $token" -H "Accept-Encoding: gzip, deflate" "$base/tasks?limit=500") ;;
      create) args+=(-s "$work/post.lua" "$base/tasks") ;;
    esac
    wrk "${args[@]}" >"$work/wrk.$i" &
    outs+=("$work/wrk.$i")
    i=$((i + 1))
  done
  wait
  echo "$label|$endpoint|$(python3 "$work/parse.py" "${outs[@]}")" >>"$results"
}

run_set() { # label, bases...
  local label=$1; shift
  echo "bench: $label: seeding 500 tasks" >&2
  local token
  token=$(seed "$1")
  cat >"$work/post.lua" <<LUA
wrk.method = "POST"
wrk.body = '{"title":"压测任务","importance":"medium"}'
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Authorization"] = "Bearer $token"
LUA
  echo "bench: $label: measuring" >&2
  measure "$label" health "$token" "$@"
  measure "$label" list "$token" "$@"
  measure "$label" create "$token" "$@"
}

# The instances were started inside $(...), so they are not this shell's to wait for.
stop_instances() {
  local name pid _
  for name in "$@"; do
    pid=$(cat "$work/$name/pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    rm -f "$work/$name/pid"
  done
}

# One server for the run, started on first use (not inside $(...), so cleanup knows it).
ensure_pg() {
  [[ -z $pg_dir ]] || return 0
  local env_line
  env_line=$(bash "$root/scripts/pg-test-server.sh" start)
  eval "$env_line"
  pg_dir=$CORVANE_PG_DIR
}

report() {
  python3 - "$results" "$duration" "$connections" <<'PY'
import sys
rows = [line.strip().split("|") for line in open(sys.argv[1]) if line.strip()]
data = {}
for label, endpoint, figures in rows:
    rps, p99, errors = figures.split()
    data.setdefault(label, {})[endpoint] = (float(rps), float(p99), int(errors))
print(f"\nstorage engines under wrk ({sys.argv[3]} connections in all, {sys.argv[2]} s each, one run)")
print(f"{'instances':<28}{'endpoint':<28}{'req/s':>10}{'× health':>10}{'p99 ms':>10}{'failed':>8}")
names = [("health", "GET /health (baseline)"), ("list", "GET /tasks?limit=500 gzip"), ("create", "POST /tasks")]
for label, figures in data.items():
    if len(figures) < len(names):
        continue  # cut short
    health = figures["health"][0]
    for i, (endpoint, name) in enumerate(names):
        rps, p99, errors = figures[endpoint]
        print(f"{label if i == 0 else '':<28}{name:<28}{rps:>10.0f}{rps / health:>10.2f}{p99:>10.1f}{errors:>8}")
PY
}

for set in "${sets[@]}"; do
  case $set in
    sqlite)
      base=$(start_instance sqlite)
      run_set "SQLite, one instance" "$base"
      stop_instances sqlite
      ;;
    postgres)
      ensure_pg
      url=$(bash "$root/scripts/pg-test-server.sh" createdb "$pg_dir" bench_single)
      base=$(start_instance pg-single --database "$url")
      run_set "PostgreSQL, one instance" "$base"
      stop_instances pg-single
      ;;
    postgres-pair)
      ensure_pg
      url=$(bash "$root/scripts/pg-test-server.sh" createdb "$pg_dir" bench_pair)
      first=$(start_instance pg-first --database "$url")
      second=$(start_instance pg-second --database "$url")
      run_set "PostgreSQL, two instances" "$first" "$second"
      stop_instances pg-first pg-second
      ;;
  esac
done
# The table comes from cleanup, which runs on every exit.
