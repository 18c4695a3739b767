#!/usr/bin/env bash
# Live events: a write through one PostgreSQL instance until a stream client of another instance
# hears of it (p50/p95 of 200 writes against the write's own round trip; target p95 <= 1 s), and
# the memory an idle stream costs the service (1,000 open streams against 1,000 idle keep-alive
# connections of another instance; target <= 20 KB each).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

work=$(mktemp -d)
pg_dir=''
cleanup() {
  kill_instances
  [[ -z $pg_dir ]] || bash "$root/scripts/pg-test-server.sh" stop "$pg_dir" || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

env_line=$(bash "$root/scripts/pg-test-server.sh" start)
eval "$env_line"
pg_dir=$CORVANE_PG_DIR
url=$(bash "$root/scripts/pg-test-server.sh" createdb "$pg_dir" bench_live)
writer=$(start_instance live-writer --database "$url")
reader=$(start_instance live-reader --database "$url")
echo "bench: live events: 200 writes across two instances" >&2
node "$root/bench/service/live-events.mjs" propagation "$writer" "$reader"
stop_instances live-writer live-reader

# One account holds all the streams here, so its bound is raised.
streams=$(start_instance live-streams --event-streams-per-account 2000)
idle=$(start_instance live-idle)
echo "bench: live events: 1,000 idle streams" >&2
node "$root/bench/service/live-events.mjs" memory "$streams" "$(cat "$work/live-streams/pid")" \
  "$idle" "$(cat "$work/live-idle/pid")"
