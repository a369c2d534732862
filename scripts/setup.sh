#!/usr/bin/env bash
# Installs, with apt-get, whatever of the build and test tools is missing.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev
  mosquitto mosquitto-clients rabbitmq-server
  clang libclang-rt-14-dev
  xvfb xauth time openbox xdotool imagemagick
  clang-format openssl
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# Node.js (the stricter test broker runs on it) may come with its own npm.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
fi

# aedes, the second test broker, from the npm registry at the version pinned
# in its package-lock.json, into tests/support/aedes/node_modules.
aedes=$(cd "$(dirname "$0")/.." && pwd)/tests/support/aedes
if [ ! -f "$aedes/node_modules/aedes/package.json" ]; then
  echo "setup: installing aedes into $aedes"
  (cd "$aedes" && npm ci --no-audit --no-fund --loglevel=error)
fi
