#!/usr/bin/env bash
# Builds the Debian package with scripts/package.sh and checks it: its file
# list and owners, desktop-file-validate, appstreamcli and lintian; then, as
# root, installs it with dpkg, runs pelko-mqtt --version, starts the window
# (offscreen) from the Exec line of the installed menu entry, and removes the
# package again, checking that none of its files are left.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
package=pelko-mqtt-client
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
  if $installed_here && dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
    echo "check_package: removing the package after a failure"
    dpkg -P "$package" >/dev/null || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

echo "== building the package"
deb=$("$root/scripts/package.sh" 2>"$work/build.log") || {
  tail -n 40 "$work/build.log" >&2
  fail "scripts/package.sh"
}
[ -f "$deb" ] || fail "scripts/package.sh named no package file"
echo "$deb ($(stat -c %s "$deb") bytes)"
version=$(dpkg-deb -f "$deb" Version)

echo "== contents"
# Exactly these files, and no others: tests, benchmarks and libraries stay out.
expected="./usr/bin/pelko-mqtt
./usr/bin/pelko-mqtt-client
./usr/share/applications/pelko-mqtt-client.desktop
./usr/share/bash-completion/completions/pelko-mqtt
./usr/share/doc/pelko-mqtt-client/changelog.gz
./usr/share/doc/pelko-mqtt-client/copyright
./usr/share/icons/hicolor/scalable/apps/pelko-mqtt-client.svg
./usr/share/man/man1/pelko-mqtt-client.1.gz
./usr/share/man/man1/pelko-mqtt.1.gz
./usr/share/metainfo/ID.metainfo.xml"
dpkg-deb -c "$deb" >"$work/contents"
files=$(awk '$1 !~ /^d/ {print $6}' "$work/contents" | LC_ALL=C sort)
# The AppStream ID is the builder's choice.
listed=$(echo "$files" | sed -E 's|^(\./usr/share/metainfo/)[^/]+(\.metainfo\.xml)$|\1ID\2|' | LC_ALL=C sort)
expected=$(echo "$expected" | LC_ALL=C sort)
if [ "$listed" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$listed") >&2 || true
  fail "the package's file list differs from the expected one (< expected, > found)"
fi
awk '$2 != "root/root" {print}' "$work/contents" | grep . >&2 && fail "entries not owned by root:root"
awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" {print}' "$work/contents" | grep . >&2 && fail "folders not 0755"
awk '$1 !~ /^d/ && $6 ~ /^\.\/usr\/bin\// && $1 != "-rwxr-xr-x" {print}' "$work/contents" | grep . >&2 &&
  fail "programs not 0755"
awk '$1 !~ /^d/ && $6 !~ /^\.\/usr\/bin\// && $1 != "-rw-r--r--" {print}' "$work/contents" | grep . >&2 &&
  fail "data files not 0644"
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || fail "Depends lacks the Qt libraries (dpkg-shlibdeps)"
echo "ok: $(echo "$files" | wc -l) files, root:root, modes 0755/0644"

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
lintian --fail-on error --display-info "$deb" >"$work/lintian" 2>&1 && status=0 || status=$?
grep -v '^running with root privileges' "$work/lintian" || true
[ "$status" -eq 0 ] || fail "lintian reported errors (status $status)"
echo "ok"

if [ "$(id -u)" -ne 0 ]; then
  echo "check_package: SKIPPED installing and removing the package: that needs root"
  exit 77
fi
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
  echo "check_package: SKIPPED installing and removing the package: $package is already installed here"
  exit 77
fi

echo "== dpkg -i"
installed_here=true
dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || {
  cat "$work/dpkg.log" >&2
  fail "dpkg -i"
}

echo "== pelko-mqtt --version"
out=$(/usr/bin/pelko-mqtt --version) || fail "pelko-mqtt --version"
echo "$out"
[ "$out" = "pelko-mqtt $version" ] || fail "pelko-mqtt --version printed \"$out\", not \"pelko-mqtt $version\""

echo "== bash completion"
bash -c 'source /usr/share/bash-completion/completions/pelko-mqtt && complete -p pelko-mqtt' ||
  fail "the bash completion does not register for pelko-mqtt"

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

echo "== dpkg -r, dpkg -P"
dpkg -r "$package" >"$work/dpkg.log" 2>&1 || {
  cat "$work/dpkg.log" >&2
  fail "dpkg -r"
}
dpkg -P "$package" >"$work/dpkg.log" 2>&1 || {
  cat "$work/dpkg.log" >&2
  fail "dpkg -P"
}
installed_here=false
dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' && fail "still installed after dpkg -P"
left=()
while read -r f; do
  [ -e "/${f#./}" ] && left+=("/${f#./}")
done <<<"$files"
[ -e "/usr/share/doc/$package" ] && left+=("/usr/share/doc/$package")
[ ${#left[@]} -eq 0 ] || fail "left behind after removal: ${left[*]}"
echo "ok: removed, nothing of it left in /usr"
