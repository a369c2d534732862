#!/usr/bin/env bash
# Takes the README's picture of the window: on a private X server with
# openbox, against a private mosquitto, with xdotool pressing Start, typing a
# topic, pressing Subscribe and publishing a line, while mosquitto_pub sends
# another.
#   scripts/screenshot.sh [WINDOW_PROGRAM [PICTURE]]
# WINDOW_PROGRAM: default build/package/app/pelko-mqtt-client (scripts/package.sh);
# PICTURE: default docs/window.png.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${PELKO_SCREENSHOT_ON_XVFB:-}" ]; then
  program=$(realpath "${1:-build/package/app/pelko-mqtt-client}")
  picture=$(realpath -m "${2:-docs/window.png}")
  [ -x "$program" ] || { echo "screenshot: no window program at $program (run scripts/package.sh)" >&2; exit 1; }
  mkdir -p "$(dirname "$picture")"
  exec env PELKO_SCREENSHOT_ON_XVFB=1 scripts/with-openbox.sh "$0" "$program" "$picture"
fi
program=$1
picture=$2

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The broker: 1883 when free (the port a reader expects to see), else another
# port that nothing answers on.
taken() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
port=1883
while taken "$port"; do port=$((20000 + RANDOM % 40000)); done
printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$port" >"$work/mosquitto.conf"
mosquitto -c "$work/mosquitto.conf" >"$work/mosquitto.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  taken "$port" && break
  sleep 0.1
done

# A returning user's settings: the broker, and a larger window than the
# first run's, so that the log has room.
topic=home/kitchen/temperature
width=420
height=470
config=$work/config
mkdir -p "$config/pelko-registry"
cat >"$config/pelko-registry/software%5cpelkomqttclient.json" <<JSON
{"format": "pelko-registry", "version": 1, "key": "Software\\\\PelkoMQTTClient",
 "values": [
  {"name": "Left", "type": "REG_DWORD", "data": 40},
  {"name": "Top", "type": "REG_DWORD", "data": 60},
  {"name": "Width", "type": "REG_DWORD", "data": $width},
  {"name": "Height", "type": "REG_DWORD", "data": $height},
  {"name": "Addr", "type": "REG_SZ", "data": "localhost"},
  {"name": "Port", "type": "REG_SZ", "data": "$port"},
  {"name": "RetainMsg", "type": "REG_DWORD", "data": 0}
 ]}
JSON

HOME=$work XDG_CONFIG_HOME=$config "$program" >"$work/window.log" 2>&1 &
pids+=($!)
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Pelko MQTT Client')
window=${window%%$'\n'*}
sleep 1

# Control centres in the window's design (344 x 412); the right-anchored ones
# move with the extra width, the bottom-anchored ones with the extra height.
dw=$((width - 344))
dh=$((height - 412))
click() {
  xdotool mousemove --window "$window" "$1" "$2" click 1
  sleep 0.3
}
click $((304 + dw)) 89 # Start
sleep 1.5
click $((172 + dw / 2)) 162 # the topic box
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "$topic"
click 88 186 # Subscribe
sleep 0.5
mosquitto_pub -h 127.0.0.1 -p "$port" -t "$topic" -m '{"celsius": 21.5, "humidity": 48}'
click $((172 + dw / 2)) $((340 + dh)) # the text to publish
xdotool type --delay 20 "21.7"
xdotool key Return
sleep 0.5
mosquitto_pub -h 127.0.0.1 -p "$port" -t "$topic" -m '{"celsius": 21.9, "humidity": 47}'
sleep 1
# The pointer away from the controls: no hover marks or tooltips.
xdotool mousemove 1200 1000
sleep 0.5

# The window with openbox's frame: its client area and a margin, cut from
# the screen, then trimmed to the frame against the black background.
eval "$(xdotool getwindowgeometry --shell "$window")"
import -window root -crop "$((WIDTH + 16))x$((HEIGHT + 48))+$((X - 8))+$((Y - 40))" +repage "$work/screen.png"
convert "$work/screen.png" -trim +repage "$picture"
echo "$picture"
