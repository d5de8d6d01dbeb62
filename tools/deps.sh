#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# Usage: tools/deps.sh build|test|bench|package
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev
          libbenchmark-dev fonts-dejavu-core)
# The keyring of the mail password (QtKeychain: Secret Service through libsecret, or KWallet).
packages+=(qtkeychain-qt6-dev libsecret-1-0)
# velmora-hq's upload database and web page; the day's archive (libarchive); npm brings the
# page's chart library (uPlot) from its lock file.
packages+=(qt6-httpserver-dev qt6-websockets-dev libqt6sql6-sqlite libarchive-dev nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)
# Contest scoring's geodesics on the WGS84 ellipsoid.
packages+=(libgeographiclib-dev)
if [ "${1:-build}" = test ]; then
  # A real mail server for the e-mail tests; clang for the fuzz targets.
  packages+=(python3 python3-aiosmtpd clang libclang-rt-dev)
  # TLS mail servers with certificates made by openssl; a Secret Service on a private D-Bus.
  packages+=(openssl gnome-keyring dbus dbus-bin libsecret-tools)
  # The manual pages' checker.
  packages+=(mandoc)
  # The real-browser test of velmora-hq's web page; Node.js also runs the outside IGC checkers.
  packages+=(chromium nodejs)
fi
if [ "${1:-build}" = package ] || [ "${1:-build}" = test ]; then
  # The Debian packages (tools/package.sh) and the checks of the files that go into them.
  packages+=(debhelper dpkg-dev fakeroot lintian desktop-file-utils appstream shared-mime-info systemd)
fi
if [ "${1:-build}" = test ]; then
  # The install test on a fresh Debian 12 root file system (tools/install-test.sh).
  packages+=(debootstrap man-db)
fi
if [ "${1:-build}" = bench ]; then
  # The flight file generator and the peers of bench/compare_peers.sh and compare_plot_peers.sh.
  packages+=(python3 mawk python3-pandas miller time python3-matplotlib)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# npm packages from their committed lock files, installed again only when the lock file changed
# since the last install (a copy of it is kept beside the installed packages).
npm_from_lock() {
  local dir="$1"
  shift
  if ! cmp -s "$dir/package-lock.json" "$dir/node_modules/.installed-lock.json" 2>/dev/null; then
    (cd "$dir" && env "$@" npm ci --no-audit --no-fund --loglevel=error) &&
      cp "$dir/package-lock.json" "$dir/node_modules/.installed-lock.json"
  fi
}
here="$(dirname "$0")/.."
# uPlot, built into velmora-hq's web page.
npm_from_lock "$here/src/hq/web/uplot"
if [ "${1:-build}" = test ]; then
  # The outside IGC checkers and the browser test's driver (puppeteer-core, which uses Debian's
  # chromium, so no browser is downloaded).
  npm_from_lock "$here/tests/igc/js"
  npm_from_lock "$here/tests/hq/web" PUPPETEER_SKIP_DOWNLOAD=1
fi
