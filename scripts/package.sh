#!/usr/bin/env bash
# Builds the two Debian packages in build/package (Release, no sanitizers, with
# Debian's hardening flags) and prints the paths of the .debs, one a line: the
# window's (pelko-mqtt-client), then the tool's (pelko-mqtt). Install them with
#   sudo apt install ./build/package/pelko-mqtt-client_*.deb ./build/package/pelko-mqtt_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh package >&2

build=build/package
# Debian's compiler and linker flags (stack protector, fortify, relro, bindnow),
# without debug information: the package ships stripped programs.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
cxxflags=$(printf '%s\n' "$cxxflags" | sed -E 's/(^| )-g( |$)/ /g')
ldflags=$(dpkg-buildflags --get LDFLAGS)

# The prefix of the package (CPack's): the tool's TLS module then goes to
# Debian's multiarch /usr/lib/<triplet>/pelko-mqtt/, a private folder that
# ldconfig does not look in.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPELKO_SANITIZE=OFF -DCMAKE_INSTALL_PREFIX=/usr \
  -DPELKO_BUILD_TESTS=OFF -DPELKO_BUILD_BENCH=OFF -DPELKO_TLS_MODULE=ON \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" >&2
cmake --build "$build" -j"$(nproc)" >&2

rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >&2)
for name in pelko-mqtt-client pelko-mqtt; do
  debs=("$build/${name}_"*.deb)
  [ -f "${debs[0]}" ] || { echo "package: cpack made no $name .deb in $build" >&2; exit 1; }
  realpath "${debs[0]}"
done
