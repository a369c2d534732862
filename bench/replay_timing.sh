#!/usr/bin/env bash
# How closely pelko-mqtt pub --replay keeps the recorded spacing: COUNT records whose gaps cycle
# through 0, 1, 2, 5, 10 and 20 ms are replayed at speed 1 (and at 0, without waiting) through a
# private mosquitto to a mosquitto_sub that stamps each arrival (%U); the error of a message is
# its arrival's distance from the first arrival less its record's distance from the first record.
#
# Needs what scripts/setup.sh installs (mosquitto, mosquitto-clients). From the repository root:
#
#   cmake -S . -B build/rel -DCMAKE_BUILD_TYPE=Release -DPELKO_BUILD_TESTS=OFF
#   cmake --build build/rel --target pelko-mqtt -j2
#   bench/replay_timing.sh [BUILD_DIR (default build/rel)] [COUNT (default 1000)]
set -uo pipefail

build=${1:-build/rel}
count=${2:-1000}
pelko=$build/cli/pelko-mqtt
for tool in "$pelko" mosquitto_sub; do
  command -v "$tool" > /dev/null || { echo "missing: $tool (see the top of $0)" >&2; exit 2; }
done
broker=$(command -v mosquitto || echo /usr/sbin/mosquitto)
[ -x "$broker" ] || { echo "missing: mosquitto" >&2; exit 2; }

work=$(mktemp -d /tmp/pelko-replay-timing-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2> /dev/null; done
  wait 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT

. "$(dirname "${BASH_SOURCE[0]}")/loopback_ports.sh"

port=$(free_port)
cat > "$work/mosquitto.conf" << EOF2
listener $port 127.0.0.1
allow_anonymous true
persistence false
max_queued_messages 0
# Each message leaves at once (no Nagle), so that arrivals show when it was sent.
set_tcp_nodelay true
log_type subscribe
EOF2
[ "$(id -u)" -eq 0 ] && echo "user root" >> "$work/mosquitto.conf"
"$broker" -c "$work/mosquitto.conf" > "$work/mosquitto.log" 2>&1 &
pids+=($!)
wait_port "$port" || { echo "mosquitto did not start" >&2; exit 2; }

# The records (from 10:00:00 on, within the hour), and each one's distance from the first in seconds.
awk -v n="$count" 'BEGIN {
  split("0 1 2 5 10 20", gap, " ")
  us = 0
  for (i = 0; i < n; ++i) {
    if (i > 0) us += gap[(i - 1) % 6 + 1] * 1000
    s = int(us / 1000000)
    printf "{\"tst\":\"2027-01-04T10:%02d:%02d.%06d+0000\",\"topic\":\"bench/replay\",\"qos\":0,\"retain\":0,\"payload\":\"%d\"}\n",
      int(s / 60), s % 60, us % 1000000, i > "/dev/stderr"
    printf "%.6f\n", us / 1000000
  }
}' 2> "$work/records.jsonl" > "$work/recorded"

# One replay at aSpeed: prints the error figures.
measure() {
  local speed=$1 id=timing$1
  mosquitto_sub -h 127.0.0.1 -p "$port" -i "$id" -t bench/replay -F '%U' -C "$count" -W 600 > "$work/arrived" &
  local sub=$!
  for _ in $(seq 1 200); do
    grep -q "$id 0 bench/replay" "$work/mosquitto.log" && break
    sleep 0.05
  done
  local start end
  start=$(date +%s.%N)
  "$pelko" pub -h 127.0.0.1 -p "$port" --replay "$work/records.jsonl" --replay-speed "$speed" ||
    { echo "the replay failed" >&2; exit 2; }
  end=$(date +%s.%N)
  wait "$sub"
  [ "$(wc -l < "$work/arrived")" -eq "$count" ] || { echo "messages lost" >&2; exit 2; }
  # Per message: the error in ms.
  paste "$work/recorded" "$work/arrived" | awk -v speed="$speed" '
    NR == 1 { r0 = $1; a0 = $2 }
    { printf "%.6f\n", (($2 - a0) - (speed > 0 ? ($1 - r0) / speed : 0)) * 1000 }' > "$work/errors"
  # The first few messages more than 5 ms late, if any (at 0 the errors are the arrivals' spread).
  [ "$speed" = 0 ] || awk '$1 > 5 { printf "    message %d late by %.3f ms\n", NR, $1 }' "$work/errors" | head -5
  local span
  span=$(tail -1 "$work/recorded")
  awk -v speed="$speed" -v span="$span" -v run="$(echo "$end - $start" | bc)" '
    { sum += $1; if (NR == 1 || $1 < min) min = $1; if (NR == 1 || $1 > max) max = $1; last = $1 }
    END {
      printf "  speed %s: %d messages recorded over %.3f s; the replay ran %.3f s, connecting included\n",
        speed, NR, span, run
      printf "    error (arrival less recorded distance, from the first): mean %+.3f ms, min %+.3f, max %+.3f, last %+.3f\n",
        sum / NR, min, max, last
    }' "$work/errors"
  awk '{ print ($1 < 0 ? -$1 : $1) }' "$work/errors" | sort -n | awk '
    { v[NR] = $1 }
    END { printf "    |error|: median %.3f ms, p95 %.3f ms, p99 %.3f ms\n", v[int(NR * 0.5)], v[int(NR * 0.95)], v[int(NR * 0.99)] }'
}

echo "replay timing, $count records, gaps cycling 0 1 2 5 10 20 ms"
measure 1
measure 0
