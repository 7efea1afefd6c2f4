#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian machine (run as root).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-1
  libcurl4-openssl-dev libzip-dev nlohmann-json3-dev libsodium-dev libargon2-dev libssl-dev libbrotli-dev liblz4-dev
  libgtest-dev libgmock-dev
  xvfb xauth xsettingsd webkit2gtk-driver dbus dbus-x11 at-spi2-core
  xdg-utils xdg-user-dirs desktop-file-utils libglib2.0-bin
  minisign dpkg-dev file
  python3 python3-pytest python3-xlib python3-gi age lz4 libarchive-tools unzip curl openssl fonts-dejavu-core
)
command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page's packages, exactly as locked; skipped when the lockfile has not changed since the last install.
lock_hash=$(sha256sum web/package-lock.json | cut -d' ' -f1)
stamp=web/node_modules/.installed-lock-hash
if [[ ! -f $stamp || $(cat "$stamp") != "$lock_hash" ]]; then
  (cd web && npm ci --no-audit --no-fund --loglevel=error)
  echo "$lock_hash" > "$stamp"
fi
