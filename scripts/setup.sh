#!/usr/bin/env bash
# Installs, with apt-get, whatever of the build and test tools is missing.
#   scripts/setup.sh           everything: build, test, package
#   scripts/setup.sh package   only what building the Debian package needs
set -euo pipefail

# Building the programs and the Debian package.
packages=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-websockets-dev qtkeychain-qt6-dev nlohmann-json3-dev
  libboost-dev libssl-dev
  dpkg-dev file
)
if [ "${1:-}" != package ]; then
  packages+=(
    fonts-dejavu-core
    libgtest-dev libgmock-dev libbenchmark-dev
    mosquitto mosquitto-clients rabbitmq-server
    clang libclang-rt-14-dev
    xvfb xauth time procps openbox xdotool imagemagick
    clang-format openssl
    dante-server libnss-wrapper tinyproxy gnome-keyring dbus dbus-x11
    desktop-file-utils appstream lintian
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# Node.js (the stricter test broker runs on it) may come with its own npm.
if [ "${1:-}" != package ]; then
  command -v node >/dev/null 2>&1 || missing+=(nodejs)
  command -v npm >/dev/null 2>&1 || missing+=(npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
fi

[ "${1:-}" != package ] || exit 0

# aedes, the second test broker, and ws, which serves it over WebSocket, from
# the npm registry at the versions pinned in package.json and package-lock.json,
# into tests/support/aedes/node_modules. Installed again when any of them is
# missing or at another version.
aedes=$(cd "$(dirname "$0")/.." && pwd)/tests/support/aedes
if ! (cd "$aedes" && node -e '
  const fs = require("fs")
  for (const [name, version] of Object.entries(require("./package.json").dependencies)) {
    const installed = JSON.parse(fs.readFileSync("node_modules/" + name + "/package.json"))
    if (installed.version !== version) process.exit(1)
  }' 2>/dev/null); then
  echo "setup: installing aedes and ws into $aedes"
  (cd "$aedes" && npm ci --no-audit --no-fund --loglevel=error)
fi
