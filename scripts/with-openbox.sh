#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb) with openbox as window manager,
# for the window tests where the window frame matters:
#   scripts/with-openbox.sh COMMAND [ARGS...]
set -uo pipefail

if [ -z "${PELKO_ON_XVFB:-}" ]; then
  exec env PELKO_ON_XVFB=1 xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# openbox runs the startup command once it manages the screen.
HOME=$work XDG_CONFIG_HOME=$work XDG_CACHE_HOME=$work openbox --sm-disable --startup "touch $work/ready" &
wm=$!
for _ in $(seq 100); do
  [ -e "$work/ready" ] && break
  kill -0 "$wm" 2>/dev/null || { echo "with-openbox: openbox did not start" >&2; exit 1; }
  sleep 0.1
done
[ -e "$work/ready" ] || { echo "with-openbox: openbox not ready" >&2; kill "$wm"; exit 1; }

# libxkbcommon-x11 hands strndup a buffer without a NUL, within bounds, which
# AddressSanitizer's strict string checks report; those stay on for our code
# in the offscreen runs.
QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$work ASAN_OPTIONS="${ASAN_OPTIONS:-}:strict_string_checks=0" "$@"
status=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit "$status"
