#!/usr/bin/env bash
# The .deb as users get it: build it, inspect it, validate its desktop entry, metadata and
# service unit, check every file lands where they point. Run as root on a machine without the
# package (CI's is thrown away), it also installs it, starts the installed app from its desktop
# entry under Xvfb, opens an app link with xdg-open, removes the package and checks nothing of
# it is left. CORVANE_PACKAGE_INSTALL=0 skips that part.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

fail() { echo "package: $*" >&2; exit 1; }

cmake --build build --target package -j "$(nproc)" >/dev/null
deb=$(ls build/corvane_*_amd64.deb)
echo "package: $deb ($(du -h "$deb" | cut -f1))"

[[ $(dpkg-deb -f "$deb" Package) == corvane ]] || fail "wrong package name"
[[ $(dpkg-deb -f "$deb" Version) == 0.2.0 ]] || fail "wrong version $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6webenginecore6 libsodium23 libsqlite3-0 qt6-qpa-plugins libqt6webenginecore6-bin libqt6sql6-sqlite; do
  [[ $depends == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
dpkg-deb -x "$deb" "$stage"
entry=$stage/usr/share/applications/com.corvane.app.desktop
metainfo=$stage/usr/share/metainfo/com.corvane.app.metainfo.xml
unit=$stage/usr/lib/systemd/system/corvane-service.service
for file in usr/bin/corvane usr/bin/corvane-service "${entry#"$stage"/}" "${metainfo#"$stage"/}" "${unit#"$stage"/}"; do
  [[ -f $stage/$file ]] || fail "missing /$file"
done
desktop-file-validate "$entry"
appstreamcli validate --no-net "$metainfo" >/dev/null || appstreamcli validate --no-net "$metainfo"
grep -qx 'MimeType=x-scheme-handler/com.corvane.app;' "$entry" || fail "the entry does not handle com.corvane.app links"

# What the entry and the unit point at is in the package.
exec_binary=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
[[ -x $stage/usr/bin/$(basename "$exec_binary") ]] || fail "Exec=$exec_binary is not in /usr/bin"
icon=$(sed -n 's/^Icon=//p' "$entry")
for size in 16 32 48 64 128 256 512; do
  png=$stage/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png
  [[ -f $png ]] || fail "no ${size}px icon $icon"
  [[ $(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print(struct.unpack(">II", d[16:24])[0])' "$png") == "$size" ]] ||
    fail "the ${size}px icon has another size"
done
launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")
[[ $launchable == "$(basename "$entry")" ]] || fail "the metadata names $launchable"
service_binary=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")
[[ -x $stage/usr/bin/$(basename "$service_binary") ]] || fail "ExecStart=$service_binary is not in /usr/bin"
grep -q '^StateDirectory=corvane-service$' "$unit" || fail "the unit keeps no state under /var/lib"
grep -q -- '--data-dir /var/lib/corvane-service' "$unit" || fail "the unit's data directory is not its state directory"
echo "package: contents, desktop entry, metadata and unit check out"

if [[ ${CORVANE_PACKAGE_INSTALL:-1} == 0 || $(id -u) != 0 ]]; then
  echo "package: install test skipped (needs root; CORVANE_PACKAGE_INSTALL=${CORVANE_PACKAGE_INSTALL:-1})"
  exit 0
fi
if [[ $(dpkg-query -W -f='${db:Status-Status}' corvane 2>/dev/null) == installed ]]; then
  echo "package: corvane is already installed here; install test skipped so as not to remove it"
  exit 0
fi
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$root/$deb" >/dev/null
files=$(dpkg -L corvane | while read -r path; do [[ -f $path ]] && echo "$path"; done)
removed=0
cleanup() {
  ((removed)) || DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq corvane >/dev/null 2>&1 || true
  rm -rf "$stage"
}
trap cleanup EXIT
if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify /usr/lib/systemd/system/corvane-service.service
fi
[[ $(xdg-mime query default x-scheme-handler/com.corvane.app) == com.corvane.app.desktop ]] ||
  fail "the installed entry is not the handler of com.corvane.app links"
(cd tests/e2e && [[ -d node_modules ]] || npm ci --no-audit --no-fund >/dev/null)
CORVANE_SERVICE_BIN=/usr/bin/corvane-service node --test --test-reporter=spec tests/package/installed-app.test.mjs

DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq corvane >/dev/null
removed=1
left=$(for file in $files; do [[ -e $file ]] && echo "$file"; done || true)
[[ -z $left ]] || fail "left behind after removal: $left"
# Its maintainer scripts are the only thing a removed package keeps; purging drops them too.
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq corvane >/dev/null
[[ -z $(dpkg-query -W -f='${db:Status-Status}' corvane 2>/dev/null) || $(dpkg-query -W -f='${db:Status-Status}' corvane) == not-installed ]] ||
  fail "dpkg still lists corvane after purge"
echo "package: installed, started from its entry, reached by xdg-open, removed without a trace"
