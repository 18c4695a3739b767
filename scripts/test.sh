#!/usr/bin/env bash
# Every suite: the API document's validation, native and service unit tests (the service's also
# on PostgreSQL), web unit and browser tests, end to end. Each step's output is also kept in
# build/test-logs/<step>.log.
set -uo pipefail
cd "$(dirname "$0")/.."

logs=build/test-logs
rm -rf "$logs"
mkdir -p "$logs"

log_of() { # step name -> its log file
  local slug
  slug=$(tr '[:upper:]' '[:lower:]' <<<"$1" | sed -E 's/[^a-z0-9]+/-/g; s/^-+|-+$//g')
  echo "$logs/$slug.log"
}

marker=''
trap '[[ -z $marker ]] || kill "$marker" 2>/dev/null' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

failed=()
step() {
  local name=$1; shift
  local log shower status
  log=$(log_of "$name")
  : >"$log"
  echo "== $name"
  # Written to the file and shown by tail rather than piped through tee: a process a step
  # leaves behind with its output still open cannot hold up the run. tail stops once the
  # marker is gone, after showing what is left.
  sleep infinity &
  marker=$!
  tail -q -n +1 -s 0.2 -f --pid="$marker" "$log" &
  shower=$!
  if "$@" >>"$log" 2>&1; then status=ok; else status=FAILED; failed+=("$name"); fi
  kill "$marker" 2>/dev/null
  wait "$marker" "$shower" 2>/dev/null
  marker=''
  echo "== $name: $status"
}

# The service's suites again, against a throw-away PostgreSQL server; the names of their
# tests are those of the test cases, so the suites are picked by their build directory.
service_tests_on_postgres() (
  set -euo pipefail
  local_env=$(bash scripts/pg-test-server.sh start)
  eval "$local_env"
  trap 'bash scripts/pg-test-server.sh stop "$CORVANE_PG_DIR"' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  echo "database: $CORVANE_TEST_DATABASE_URL"
  ctest --test-dir build/service/tests --output-on-failure -j 2 --no-tests=error
)

step "C++ format" bash -c 'git ls-files "native/*.cpp" "native/*.h" "native/*.mm" "service/*.cpp" "service/*.h" | xargs -r clang-format --dry-run --Werror'
step "API document" bash -c 'cd tests/api && { [[ -d node_modules/@seriousme ]] || npm ci --no-audit --no-fund; } && npm test --silent'
step "C++ unit tests" ctest --preset default --output-on-failure -j 2
step "service tests on PostgreSQL" service_tests_on_postgres
step "service request fuzzing" bash service/fuzz/run.sh 10
step "web unit tests" bash -c 'cd web && npm run --silent lint && npm test --silent'
step "web browser tests" bash -c 'cd web && npm run --silent test:browser'
step "end-to-end tests" bash tests/e2e/run.sh
step "package" bash tests/package/run.sh

if ((${#failed[@]})); then
  # CI shows only the end of the output: each failed step's last lines once more.
  for name in "${failed[@]}"; do
    echo
    echo "==== $name: last 80 lines of $(log_of "$name")"
    tail -n 80 "$(log_of "$name")"
  done
  echo
  echo "FAILED suites: ${failed[*]}"
  exit 1
fi
echo "all suites passed"
