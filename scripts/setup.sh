#!/usr/bin/env bash
# Installs whatever the build, the app and the tests need on a Debian machine.
# Idempotent: a machine that already has everything does no network work.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-webengine-dev qt6-webchannel-dev
  libqt6opengl6-dev qt6-webengine-dev-tools qtkeychain-qt6-dev
  libgl-dev libx11-dev libxcb1-dev
  libgtest-dev libgmock-dev clang libclang-rt-14-dev wrk util-linux
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev
  libsqlite3-dev libpq-dev postgresql libsodium-dev libvips-dev libcurl4-openssl-dev zlib1g-dev libgmime-3.0-dev
  exim4-daemon-light
  python3-dbus python3-gi gnome-keyring libsecret-tools
  xdg-utils desktop-file-utils appstream dpkg-dev file fonts-noto-cjk fonts-noto-color-emoji xvfb xauth openbox trayer x11-utils xdotool wmctrl dbus-x11
  chromium nodejs npm
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# nodejs/npm may come from elsewhere than Debian; a working binary is enough.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""; [[ $(id -u) -eq 0 ]] || SUDO=sudo
  # The tests and the bench start their own throw-away server (scripts/pg-test-server.sh);
  # the package must not make and start a system cluster on port 5432 beside them.
  if [[ " ${missing[*]} " == *" postgresql "* && ! -e /etc/postgresql-common/createcluster.d/corvane.conf ]]; then
    $SUDO mkdir -p /etc/postgresql-common/createcluster.d
    echo "create_main_cluster = false" | $SUDO tee /etc/postgresql-common/createcluster.d/corvane.conf >/dev/null
  fi
  $SUDO apt-get update -qq
  # The mail tests start their own Exim; the package must not start a system one on port 25,
  # now (policy-rc.d refuses starts during this install, unless one is there already) or at boot.
  no_starts=""
  if [[ " ${missing[*]} " == *" exim4-daemon-light "* && ! -e /usr/sbin/policy-rc.d ]]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
    $SUDO chmod 755 /usr/sbin/policy-rc.d
    no_starts=/usr/sbin/policy-rc.d
  fi
  status=0
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" || status=$?
  [[ -z $no_starts ]] || $SUDO rm -f "$no_starts"
  ((status == 0)) || exit "$status"
  if [[ " ${missing[*]} " == *" exim4-daemon-light "* ]]; then
    $SUDO systemctl disable exim4 >/dev/null 2>&1 || true
  fi
fi

# npm packages, reinstalled only when the lock file changed.
for dir in web tests/e2e tests/api; do
  [[ -f $dir/package-lock.json ]] || continue
  stamp=$dir/node_modules/.corvane-lock-stamp
  if [[ ! -f $stamp ]] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
    (cd "$dir" && npm ci --no-audit --no-fund)
    cp "$dir/package-lock.json" "$stamp"
  fi
done
