#!/usr/bin/env bash
# Builds the request-parsing fuzz target with clang and runs it for N seconds (default 10)
# on a scratch copy of the seed corpus; longer runs: service/fuzz/run.sh 600.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-10}
build=$root/build-fuzz
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCORVANE_BUILD_NATIVE=OFF -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_FUZZERS=ON >/dev/null
cmake --build "$build" --target corvane-service-fuzz
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp "$root"/service/fuzz/corpus/* "$corpus"/
"$build/service/fuzz/corvane-service-fuzz" -max_total_time="$seconds" -max_len=4096 "$corpus" 2>&1 | tail -n 3
