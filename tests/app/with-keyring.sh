#!/bin/sh
# Runs a program in a private D-Bus session with a gnome-keyring of its own,
# unlocked, in a temporary home; the real user's keyring is never touched.
# Exit status 77 (skipped) when D-Bus or gnome-keyring is not installed.
set -u
for program in dbus-run-session dbus-send gnome-keyring-daemon; do
  if ! command -v "$program" >/dev/null 2>&1; then
    echo "skipped: $program is not installed (scripts/setup.sh installs it)"
    exit 77
  fi
done
home=$(mktemp -d /tmp/pelko-keyring-XXXXXX) || exit 1
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/config"
# shellcheck disable=SC2016
dbus-run-session -- sh -c '
  printf %s pelko-test | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  keyring=$!
  tries=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
      string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
    tries=$((tries + 1))
    if [ $tries -gt 50 ]; then
      echo "gnome-keyring-daemon did not answer on the private bus"
      kill $keyring 2>/dev/null
      exit 1
    fi
    sleep 0.1
  done
  PELKO_TEST_KEYRING=1 "$@"
  status=$?
  kill $keyring 2>/dev/null
  wait $keyring 2>/dev/null
  exit $status
' sh "$@"
