# Sourced by the service benches (run.sh, engines.sh, bare-db.sh, cores.sh, live.sh): the
# service binary and run length, instances of it under "$work" (which the caller makes), the
# seeded guest, and wrk's figures.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
bin=${CORVANE_SERVICE_BIN:-$root/build/service/corvane-service}
duration=${BENCH_SECONDS:-5}
[[ -x $bin ]] || { echo "bench: $bin is missing; run make build" >&2; exit 1; }
command -v wrk >/dev/null || { echo "bench: wrk is missing; run scripts/setup.sh" >&2; exit 1; }

# Starts one instance (name, extra flags...) and prints its API base URL.
start_instance() {
  local name=$1; shift
  local dir=$work/$name
  mkdir -p "$dir"
  # instance_cpus (a taskset list such as 0 or 0,1) keeps the instance on those cores only.
  local launch=("$bin")
  [[ -z ${instance_cpus:-} ]] || launch=(taskset -c "$instance_cpus" "$bin")
  "${launch[@]}" --listen 127.0.0.1:0 --data-dir "$dir/data" --quiet "$@" >"$dir/out" 2>"$dir/err" &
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

# Instances may have been started inside $(...), so they are not this shell's to wait for.
stop_instances() {
  local name pid _
  for name in "$@"; do
    pid=$(cat "$work/$name/pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    rm -f "$work/$name/pid"
  done
}

# Every instance still running, for an exit trap.
kill_instances() {
  local file
  for file in "$work"/*/pid; do
    [[ -f $file ]] || continue
    kill "$(cat "$file")" 2>/dev/null || true
  done
}

# A guest's access token and 500 tasks.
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

# wrk's script for POST /tasks as the seeded guest (file, token), or as several accounts taken
# in turn (file, tokens...).
write_post_lua() {
  local file=$1; shift
  cat >"$file" <<LUA
wrk.method = "POST"
wrk.body = '{"title":"压测任务","importance":"medium"}'
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Authorization"] = "Bearer $1"
LUA
  (($# > 1)) || return 0
  {
    echo "local tokens = {"
    printf '  "%s",\n' "$@"
    echo "}"
    cat <<'LUA'
local turn = 0
request = function()
  turn = turn % #tokens + 1
  wrk.headers["Authorization"] = "Bearer " .. tokens[turn]
  return wrk.format()
end
LUA
  } >>"$file"
}

# wrk outputs of one load run together -> "rps p99_ms errors": rates added, the worst p99.
wrk_figures() {
  python3 - "$@" <<'PY'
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
}
