#!/usr/bin/env bash
# Starts the reference service (unless CORVANE_SERVICE_URL points elsewhere) and the app.
# On a machine without a display the app runs under Xvfb with openbox.
set -euo pipefail
cd "$(dirname "$0")/.."

service_pid=""
cleanup() { [[ -n $service_pid ]] && kill "$service_pid" 2>/dev/null || true; }
trap cleanup EXIT

if [[ -z ${CORVANE_SERVICE_URL:-} && -x build/service/corvane-service ]]; then
  # A local service for trying the app: WeChat sign-in through the service's own stand-in page.
  build/service/corvane-service --listen 127.0.0.1:8787 --insecure-dev-wechat &
  service_pid=$!
fi

# Chromium refuses to run its sandbox as root.
[[ $(id -u) -eq 0 ]] && export QTWEBENGINE_DISABLE_SANDBOX=1

# Without a session bus the app lacks what a desktop offers (notifications, the tray's host);
# a private one makes it behave as it would there. Under Xvfb that bus starts no services on
# demand: a keyring would ask for a password on a screen nobody sees, and its prompt holds the
# keyboard so that no global shortcut fires. The app then keeps its tokens in a private file.
with_bus=()
if command -v dbus-run-session >/dev/null; then
  if [[ -z ${DISPLAY:-} ]]; then
    bus_config=$(mktemp)
    trap 'cleanup; rm -f "$bus_config"' EXIT
    cat >"$bus_config" <<'CONFIG'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONFIG
    with_bus=(dbus-run-session --config-file="$bus_config" --)
  elif [[ -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then
    with_bus=(dbus-run-session --)
  fi
fi

if [[ $(uname) == Darwin ]]; then
  build/native/corvane "$@"
elif [[ -n ${DISPLAY:-} ]]; then
  "${with_bus[@]}" build/native/corvane "$@"
else
  echo "run: no display, starting the app under Xvfb (screen :99 or the next free one)"
  xvfb-run -a -s "-screen 0 1920x1080x24" "${with_bus[@]}" bash -c 'openbox >/dev/null 2>&1 & trayer --edge top --align right >/dev/null 2>&1 & sleep 0.5; exec build/native/corvane "$@"' corvane "$@"
fi
