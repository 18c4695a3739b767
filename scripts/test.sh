#!/usr/bin/env bash
# Every suite: native and service unit tests, web unit and browser tests, end to end.
set -uo pipefail
cd "$(dirname "$0")/.."

failed=()
step() {
  local name=$1; shift
  echo "== $name"
  if "$@"; then echo "== $name: ok"; else echo "== $name: FAILED"; failed+=("$name"); fi
}

step "C++ format" bash -c 'git ls-files "native/*.cpp" "native/*.h" "native/*.mm" "service/*.cpp" "service/*.h" | xargs -r clang-format --dry-run --Werror'
step "C++ unit tests" ctest --preset default --output-on-failure -j 2
step "service request fuzzing" bash service/fuzz/run.sh 10
step "web unit tests" bash -c 'cd web && npm run --silent lint && npm test --silent'
step "web browser tests" bash -c 'cd web && npm run --silent test:browser'
step "end-to-end tests" bash tests/e2e/run.sh
step "package" bash tests/package/run.sh

if ((${#failed[@]})); then
  echo "FAILED suites: ${failed[*]}"
  exit 1
fi
echo "all suites passed"
