#!/usr/bin/env bash
# Starts the reference service (unless CORVANE_SERVICE_URL points elsewhere) and the app.
# On a machine without a display the app runs under Xvfb with openbox.
set -euo pipefail
cd "$(dirname "$0")/.."

service_pid=""
cleanup() { [[ -n $service_pid ]] && kill "$service_pid" 2>/dev/null || true; }
trap cleanup EXIT

if [[ -z ${CORVANE_SERVICE_URL:-} && -x build/service/corvane-service ]]; then
  build/service/corvane-service --listen 127.0.0.1:8787 &
  service_pid=$!
fi

# Chromium refuses to run its sandbox as root.
[[ $(id -u) -eq 0 ]] && export QTWEBENGINE_DISABLE_SANDBOX=1

if [[ -n ${DISPLAY:-} || $(uname) == Darwin ]]; then
  build/native/corvane "$@"
else
  echo "run: no display, starting the app under Xvfb (screen :99 or the next free one)"
  xvfb-run -a -s "-screen 0 1920x1080x24" bash -c 'openbox >/dev/null 2>&1 & trayer --edge top --align right >/dev/null 2>&1 & sleep 0.5; exec build/native/corvane "$@"' corvane "$@"
fi
