#!/usr/bin/env bash
# End-to-end suite against build/native/corvane; `make test` calls this after the build.
# Needs what scripts/setup.sh installs (Xvfb, openbox, xdotool, fonts-noto-cjk, node).
# Arguments, if any, are test files to run instead of all of them.
set -euo pipefail
cd "$(dirname "$0")"

bin=${CORVANE_BIN:-../../build/native/corvane}
if [[ ! -x $bin ]]; then
  echo "e2e: $bin is missing; build it first (make build)" >&2
  exit 1
fi
if [[ ! -d node_modules/chrome-remote-interface ]]; then
  npm ci --no-audit --no-fund
fi
if (($#)); then
  exec node --test --test-concurrency=1 "$@"
fi
exec node --test --test-concurrency=1 ./*.test.mjs
