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
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
connections=32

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
  kill_instances
  wait 2>/dev/null || true
  [[ -z $pg_dir ]] || bash "$root/scripts/pg-test-server.sh" stop "$pg_dir" || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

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
  echo "$label|$endpoint|$(wrk_figures "${outs[@]}")" >>"$results"
}

run_set() { # label, bases...
  local label=$1; shift
  echo "bench: $label: seeding 500 tasks" >&2
  local token
  token=$(seed "$1")
  write_post_lua "$work/post.lua" "$token"
  echo "bench: $label: measuring" >&2
  measure "$label" health "$token" "$@"
  measure "$label" list "$token" "$@"
  measure "$label" create "$token" "$@"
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
