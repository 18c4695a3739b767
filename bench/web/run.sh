#!/usr/bin/env bash
# Web UI benchmarks: the four board columns against JSON.parse of the same tasks, the board's first
# render in Chromium (needs web/dist), one task changed from elsewhere while the board shows (from a
# build of its own), the calendar's month view against the board, the Chinese date
# parser against chrono-node's, and the start of a 20,000-task account against a 50-task one
# (needs build/service/corvane-service and python3). Run from anywhere; needs web/node_modules
# (npm ci in web/).
set -euo pipefail
web=$(cd "$(dirname "$0")/../../web" && pwd)
cd "$web"
npx --no-install vite-node ../bench/web/columns.bench.ts
npx --no-install vite-node ../bench/web/parse.bench.ts
node ../bench/web/board-render.mjs
node ../bench/web/board-update.mjs
node ../bench/web/calendar-render.mjs
node ../bench/web/large-account.mjs
