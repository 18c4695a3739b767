#!/usr/bin/env bash
# `make bench`: start-up time and memory of build/native/corvane against a bare Qt WebEngine
# window (corvane-bench-baseline), the web UI's HTTP client against the web view's own fetch,
# then how late the signed-in app raises reminders against a plain client of the service's
# event stream. Results also land in bench/out/results.json, bench/out/http-client.json and
# bench/out/live-reminders.json. CORVANE_BIN and CORVANE_SERVICE_BIN point at other binaries.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

app=${CORVANE_BIN:-$root/build/native/corvane}
if [[ ! -x $app ]]; then
  echo "bench: $app is missing; build it first (make build)" >&2
  exit 1
fi
baseline=${CORVANE_BENCH_BASELINE:-$root/build/bench/corvane-bench-baseline}
if [[ ! -x $baseline ]]; then
  # The top-level build did not include bench/: build the baseline on its own.
  cmake -S "$root/bench" -B "$root/bench/out/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$root/bench/out/build"
  baseline=$root/bench/out/build/corvane-bench-baseline
fi
if [[ ! -d $root/tests/e2e/node_modules/chrome-remote-interface ]]; then
  (cd "$root/tests/e2e" && npm ci --no-audit --no-fund)
fi
CORVANE_BENCH_BASELINE=$baseline node "$root/bench/measure.mjs"
node "$root/bench/http-client.mjs"
exec node "$root/bench/live-reminders.mjs"
