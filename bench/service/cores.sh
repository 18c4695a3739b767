#!/usr/bin/env bash
# /health and the 500-task list (as the app asks for it, gzip) of one SQLite instance as the
# cores it may use grow: the same data served by the instance pinned with `taskset -c 0`, then
# with `taskset -c 0,1`, under the same wrk load. The one-core figures are the baseline of the
# same run; the line prints two cores against one (2.00 would be perfect scaling).
#
# With four cores or more wrk runs on the others (2 and up). With fewer it is not pinned and
# shares the instance's cores, so two cores cannot reach 2.00 and even a single event-loop
# thread may gain a little (wrk and the loopback's kernel work no longer crowd core 0); the ratio
# still shows whether a second core helps.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
connections=32

if (($(nproc) < 2)); then
  echo "bench: cores: this machine has one core; nothing to compare" >&2
  exit 0
fi

work=$(mktemp -d)
trap 'kill_instances; rm -rf "$work"' EXIT
load=(wrk)
(($(nproc) < 4)) || load=(taskset -c "2-$(($(nproc) - 1))" wrk)
trap 'exit 130' INT
trap 'exit 143' TERM

# One data directory for every run, so each core count serves the very same tasks.
base=$(start_instance cores)
echo "bench: cores: seeding 500 tasks" >&2
token=$(seed "$base")
stop_instances cores

results=$work/results
: >"$results"
for cpus in 0 0,1; do
  base=$(instance_cpus=$cpus start_instance cores)
  echo "bench: cores: measuring on cores $cpus" >&2
  "${load[@]}" -t2 -c"$connections" -d"${duration}s" --latency "$base/health" >"$work/wrk.health"
  "${load[@]}" -t2 -c"$connections" -d"${duration}s" --latency -H "Authorization: Bearer $token" \
    -H "Accept-Encoding: gzip, deflate" "$base/tasks?limit=500" >"$work/wrk.list"
  echo "$cpus health $(wrk_figures "$work/wrk.health")" >>"$results"
  echo "$cpus list $(wrk_figures "$work/wrk.list")" >>"$results"
  stop_instances cores
done

python3 - "$results" "$duration" "$connections" "$(nproc)" <<'PY'
import sys
data = {}
for line in open(sys.argv[1]):
    cpus, endpoint, rps, p99, errors = line.split()
    data[(cpus, endpoint)] = (float(rps), float(p99), int(errors))
print(f"\none SQLite instance by the cores it may use (taskset; {sys.argv[3]} connections, {sys.argv[2]} s each, one run)")
print(f"{'endpoint':<28}{'1 core req/s':>14}{'2 cores req/s':>15}{'× 1 core':>10}{'p99 ms 1/2':>14}{'failed':>8}")
for endpoint, label in [("health", "GET /health"), ("list", "GET /tasks?limit=500 gzip")]:
    one, two = data[("0", endpoint)], data[("0,1", endpoint)]
    p99 = f"{one[1]:.1f}/{two[1]:.1f}"
    print(f"{label:<28}{one[0]:>14.0f}{two[0]:>15.0f}{two[0] / one[0]:>10.2f}{p99:>14}{one[2] + two[2]:>8}")
shared = "" if int(sys.argv[4]) >= 4 else "; wrk shares these two cores, so expect less"
print(f"two cores against one: 2.00 is perfect scaling{shared}")
PY
