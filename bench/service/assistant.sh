#!/usr/bin/env bash
# The assistant's streamed answer against a fake provider: time to the first piece through the
# service against the provider's own (target: at most 50 ms more), and 16 slow calls at once
# against one alone (target: at most 1.5x, not rounds).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

work=$(mktemp -d)
trap 'kill_instances; rm -rf "$work"' EXIT
base=$(start_instance assistant)
echo "bench: assistant streams against a fake provider" >&2
node "$root/bench/service/assistant-stream.mjs" "$base" "$work/assistant/data" "$bin"
