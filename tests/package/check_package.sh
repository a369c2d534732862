#!/usr/bin/env bash
# Builds the two Debian packages with scripts/package.sh and checks them:
# their file lists and owners, what they depend on (the tool: no Qt),
# desktop-file-validate, appstreamcli and lintian; then, as root, installs the
# window's alone with dpkg and starts the window (offscreen) from the Exec
# line of the installed menu entry, installs the tool's and runs pelko-mqtt
# --version, its completion and a TLS publish to a mosquitto on loopback (its
# TLS module loaded; a copy of the tool that cannot find the module must fail
# naming it), and removes both again, checking that none of their files are
# left.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
package=pelko-mqtt-client
tool=pelko-mqtt
work=$(mktemp -d)
installed_here=false

fail() {
  echo "check_package: FAILED: $*" >&2
  exit 1
}

cleanup() {
  local status=$?
  if [ -n "${window:-}" ] && kill -0 "$window" 2>/dev/null; then
    kill -KILL "$window" 2>/dev/null || true
  fi
  if [ -n "${broker:-}" ] && kill -0 "$broker" 2>/dev/null; then
    kill -TERM "$broker" 2>/dev/null || true
  fi
  if $installed_here; then
    for p in "$package" "$tool"; do
      if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
        echo "check_package: removing $p after a failure"
        dpkg -P "$p" >/dev/null || true
      fi
    done
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

echo "== building the packages"
debs=$("$root/scripts/package.sh" 2>"$work/build.log") || {
  tail -n 40 "$work/build.log" >&2
  fail "scripts/package.sh"
}
deb=$(sed -n 1p <<<"$debs")
tool_deb=$(sed -n 2p <<<"$debs")
[ -f "$deb" ] && [ -f "$tool_deb" ] || fail "scripts/package.sh did not name two package files"
[ "$(dpkg-deb -f "$deb" Package)" = "$package" ] || fail "the first package is not $package"
[ "$(dpkg-deb -f "$tool_deb" Package)" = "$tool" ] || fail "the second package is not $tool"
echo "$deb ($(stat -c %s "$deb") bytes)"
echo "$tool_deb ($(stat -c %s "$tool_deb") bytes)"
version=$(dpkg-deb -f "$deb" Version)
[ "$(dpkg-deb -f "$tool_deb" Version)" = "$version" ] || fail "the two packages differ in version"

# Exactly these files, and no others: tests, benchmarks and libraries stay out.
window_files="./usr/bin/pelko-mqtt-client
./usr/share/applications/pelko-mqtt-client.desktop
./usr/share/doc/pelko-mqtt-client/changelog.gz
./usr/share/doc/pelko-mqtt-client/copyright
./usr/share/icons/hicolor/scalable/apps/pelko-mqtt-client.svg
./usr/share/man/man1/pelko-mqtt-client.1.gz
./usr/share/metainfo/ID.metainfo.xml"
# The tool's TLS module, loaded from ../lib/<triplet>/pelko-mqtt/ beside the program.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
tls_module=./usr/lib/$multiarch/pelko-mqtt/pelko-mqtt-tls.so
tool_files="./usr/bin/pelko-mqtt
$tls_module
./usr/share/bash-completion/completions/pelko-mqtt
./usr/share/doc/pelko-mqtt/changelog.gz
./usr/share/doc/pelko-mqtt/copyright
./usr/share/man/man1/pelko-mqtt.1.gz"

# check_contents DEB EXPECTED: the file list, owners and modes; sets $files.
check_contents() {
  local deb=$1 expected listed
  dpkg-deb -c "$deb" >"$work/contents"
  files=$(awk '$1 !~ /^d/ {print $6}' "$work/contents" | LC_ALL=C sort)
  # The AppStream ID is the builder's choice.
  listed=$(echo "$files" | sed -E 's|^(\./usr/share/metainfo/)[^/]+(\.metainfo\.xml)$|\1ID\2|' | LC_ALL=C sort)
  expected=$(echo "$2" | LC_ALL=C sort)
  if [ "$listed" != "$expected" ]; then
    diff <(echo "$expected") <(echo "$listed") >&2 || true
    fail "the file list of $(basename "$deb") differs from the expected one (< expected, > found)"
  fi
  awk '$2 != "root/root" {print}' "$work/contents" | grep . >&2 && fail "entries not owned by root:root"
  awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" {print}' "$work/contents" | grep . >&2 && fail "folders not 0755"
  awk '$1 !~ /^d/ && $6 ~ /^\.\/usr\/bin\// && $1 != "-rwxr-xr-x" {print}' "$work/contents" | grep . >&2 &&
    fail "programs not 0755"
  awk '$1 !~ /^d/ && $6 !~ /^\.\/usr\/bin\// && $1 != "-rw-r--r--" {print}' "$work/contents" | grep . >&2 &&
    fail "data files not 0644"
  echo "ok: $(basename "$deb"): $(echo "$files" | wc -l) files, root:root, modes 0755/0644"
}

echo "== contents"
check_contents "$tool_deb" "$tool_files"
all_files=$files
check_contents "$deb" "$window_files"
all_files+=$'\n'$files

echo "== dependencies"
depends=$(dpkg-deb -f "$deb" Depends)
tool_depends=$(dpkg-deb -f "$tool_deb" Depends)
echo "$package: $depends"
echo "$tool: $tool_depends"
grep -q libqt6widgets6 <<<"$depends" || fail "$package's Depends lacks the Qt libraries (dpkg-shlibdeps)"
grep -q "$tool" <<<"$depends" && fail "$package depends on $tool"
# The C and C++ libraries and OpenSSL, nothing else.
extra=$(tr ',' '\n' <<<"$tool_depends" | sed -E 's/^ *//; s/ .*//' |
  grep -v -E '^(libc6|libstdc\+\+6|libgcc-s1|libssl3|libssl3t64)$' || true)
[ -z "$extra" ] || fail "$tool depends on more than the C and C++ libraries and OpenSSL: $extra"
grep -q libssl3 <<<"$tool_depends" || fail "$tool's Depends lacks OpenSSL (dpkg-shlibdeps)"

echo "== desktop-file-validate, appstreamcli, lintian"
dpkg-deb -x "$deb" "$work/tree"
desktop-file-validate "$work/tree/usr/share/applications/$package.desktop" ||
  fail "desktop-file-validate"
appstreamcli validate --no-net "$work"/tree/usr/share/metainfo/*.metainfo.xml >"$work/appstream" 2>&1 || true
cat "$work/appstream"
grep -q '^E:' "$work/appstream" && fail "appstreamcli validate reported errors"
grep -q 'Validation was successful\|Validation failed: warnings' "$work/appstream" ||
  fail "appstreamcli validate gave no verdict"
# Errors fail the check; warnings and notes are shown.
for d in "$deb" "$tool_deb"; do
  lintian --fail-on error --display-info "$d" >"$work/lintian" 2>&1 && status=0 || status=$?
  grep -v '^running with root privileges' "$work/lintian" || true
  [ "$status" -eq 0 ] || fail "lintian reported errors in $(basename "$d") (status $status)"
done
echo "ok"

if [ "$(id -u)" -ne 0 ]; then
  echo "check_package: SKIPPED installing and removing the package: that needs root"
  exit 77
fi
for p in "$package" "$tool"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    echo "check_package: SKIPPED installing and removing the packages: $p is already installed here"
    exit 77
  fi
done

echo "== dpkg -i $package alone"
installed_here=true
dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || {
  cat "$work/dpkg.log" >&2
  fail "dpkg -i $(basename "$deb")"
}
[ -e /usr/bin/pelko-mqtt ] && fail "/usr/bin/pelko-mqtt is there without $tool"

echo "== the window from the menu entry's Exec line"
exec_line=$(sed -n 's/^Exec=//p' "/usr/share/applications/$package.desktop" | head -n 1)
[ -n "$exec_line" ] || fail "the menu entry has no Exec line"
# Field codes (%f, %U, ...) stand for nothing here.
command_line=$(printf '%s\n' "$exec_line" | sed -E 's/ ?%[fFuUdDnNickvm]//g')
read -r -a argv <<<"$command_line"
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
resolved=$(PATH=/usr/bin:/bin command -v "${argv[0]}") || fail "\"${argv[0]}\" of the Exec line is not installed"
echo "Exec=$exec_line -> $resolved"
HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=offscreen \
  PATH=/usr/bin:/bin "${argv[@]}" >"$work/window.log" 2>&1 &
window=$!
sleep 2
if ! kill -0 "$window" 2>/dev/null; then
  wait "$window" && status=0 || status=$?
  cat "$work/window.log" >&2
  fail "the window ended within 2 s (status $status)"
fi
kill -TERM "$window"
wait "$window" 2>/dev/null || true
window=
echo "ok: it ran for 2 s and was ended"

echo "== dpkg -i $tool"
dpkg -i "$tool_deb" >"$work/dpkg.log" 2>&1 || {
  cat "$work/dpkg.log" >&2
  fail "dpkg -i $(basename "$tool_deb")"
}

echo "== pelko-mqtt --version"
out=$(/usr/bin/pelko-mqtt --version) || fail "pelko-mqtt --version"
echo "$out"
[ "$out" = "pelko-mqtt $version" ] || fail "pelko-mqtt --version printed \"$out\", not \"pelko-mqtt $version\""
ldd /usr/bin/pelko-mqtt | grep -i qt >&2 && fail "the installed pelko-mqtt loads Qt"

echo "== bash completion"
bash -c 'source /usr/share/bash-completion/completions/pelko-mqtt && complete -p pelko-mqtt' ||
  fail "the bash completion does not register for pelko-mqtt"

echo "== pelko-mqtt pub over TLS to mosquitto on loopback"
mosquitto=$(PATH=/usr/sbin:/usr/bin:/sbin:/bin command -v mosquitto) || fail "mosquitto is not installed (scripts/setup.sh)"
command -v openssl >/dev/null || fail "openssl is not installed (scripts/setup.sh)"
ldd /usr/bin/pelko-mqtt | grep -E 'libssl|libcrypto' >&2 && fail "the installed pelko-mqtt links OpenSSL itself"
mkdir -p "$work/tls"
(
  cd "$work/tls"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -keyout ca.key -out ca.crt \
    -subj /CN=check-ca
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr \
    -subj /CN=localhost
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >server.ext
  openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -set_serial 1 -days 2 -extfile server.ext -out server.crt
) >"$work/openssl.log" 2>&1 || {
  cat "$work/openssl.log" >&2
  fail "openssl could not make the test certificates"
}
# A free loopback port: mosquitto ends at once where the port is taken.
for attempt in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 30000))
  cat >"$work/tls/mosquitto.conf" <<EOF
listener $port 127.0.0.1
cafile $work/tls/ca.crt
certfile $work/tls/server.crt
keyfile $work/tls/server.key
allow_anonymous true
persistence false
user root
EOF
  "$mosquitto" -c "$work/tls/mosquitto.conf" >"$work/mosquitto.log" 2>&1 &
  broker=$!
  for _ in $(seq 50); do
    kill -0 "$broker" 2>/dev/null || break
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break 2
    sleep 0.1
  done
  kill "$broker" 2>/dev/null || true
  wait "$broker" 2>/dev/null || true
  broker=
done
[ -n "$broker" ] || {
  cat "$work/mosquitto.log" >&2
  fail "mosquitto did not start with a TLS listener"
}
tls_args=(pub -h localhost -p "$port" --cafile "$work/tls/ca.crt" -q 1 -t pelko/check -m hello)
/usr/bin/pelko-mqtt "${tls_args[@]}" >"$work/pub.log" 2>&1 || {
  cat "$work/pub.log" >&2
  fail "pelko-mqtt pub over TLS (its module $tls_module)"
}
echo "ok: published at QoS 1 over TLS"
# Without its module beside it, the tool must say which file it could not load.
mkdir -p "$work/bin"
cp /usr/bin/pelko-mqtt "$work/bin/"
"$work/bin/pelko-mqtt" "${tls_args[@]}" >"$work/pub.log" 2>&1 && status=0 || status=$?
[ "$status" -ne 0 ] || fail "pelko-mqtt without its TLS module reported success"
grep -qF "$work/lib/$multiarch/pelko-mqtt/pelko-mqtt-tls.so" "$work/pub.log" || {
  cat "$work/pub.log" >&2
  fail "pelko-mqtt without its TLS module did not name the module"
}
echo "ok: without the module: status $status, $(head -n 1 "$work/pub.log")"
kill -TERM "$broker"
wait "$broker" 2>/dev/null || true
broker=

echo "== dpkg -r, dpkg -P"
for p in "$tool" "$package"; do
  dpkg -r "$p" >"$work/dpkg.log" 2>&1 || {
    cat "$work/dpkg.log" >&2
    fail "dpkg -r $p"
  }
  dpkg -P "$p" >"$work/dpkg.log" 2>&1 || {
    cat "$work/dpkg.log" >&2
    fail "dpkg -P $p"
  }
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' && fail "$p still installed after dpkg -P"
done
installed_here=false
left=()
while read -r f; do
  [ -e "/${f#./}" ] && left+=("/${f#./}")
done <<<"$all_files"
for p in "$package" "$tool"; do
  [ -e "/usr/share/doc/$p" ] && left+=("/usr/share/doc/$p")
done
[ ${#left[@]} -eq 0 ] || fail "left behind after removal: ${left[*]}"
echo "ok: removed, nothing of them left in /usr"
