#!/usr/bin/env bash
# pelko-mqtt side by side with mosquitto_sub / mosquitto_pub on the same work.
#
# Needs what scripts/setup.sh installs (mosquitto, mosquitto-clients, time, procps). From the
# repository root:
#
#   cmake -S . -B build/cli-rel -DCMAKE_BUILD_TYPE=Release -DPELKO_BUILD_TESTS=OFF
#   cmake --build build/cli-rel --target pelko-mqtt mqtt_bench_peer -j2
#   bench/cli_vs_mosquitto.sh [BUILD_DIR (default build/cli-rel)] [N (default 100000)] [ROWS]
#
# ROWS, a regular expression, picks rows by their printed name (e.g. "tls", "via broker"); default all.
#
# Rows:
#   recv via broker     one fresh local mosquitto; the subscriber (-C N) starts first, then the
#                       same flooding publisher (mqtt_bench_peer flood, at most 20 unacknowledged)
#                       sends N messages of 64 bytes; time from the flood's start to the
#                       subscriber's exit.
#   pub via broker      the client publishes N lines of 64 bytes with -l until it exits; a
#                       mosquitto_sub started first counts them at the receiving end.
#                       mosquitto_pub gets N = 65535 at QoS 1 and 2 (beyond that its -l loses
#                       most lines); the time ratio is then taken per message.
#   recv direct         mqtt_bench_peer serve-sub floods the subscriber as fast as it takes them.
#   pub direct          mqtt_bench_peer serve-pub acknowledges at once and counts.
#   recv via tls        as recv via broker, the subscriber on the broker's TLS listener
#                       (a CA and a server certificate for 127.0.0.1 made with openssl).
#   pub via tls         as pub via broker, the publisher on the TLS listener.
#   v5 recv via broker, v5 pub via broker
#                       as recv via broker and pub via broker with both clients at MQTT 5
#                       (pelko-mqtt -V 5, mosquitto_sub / mosquitto_pub -V mqttv5); the flood and
#                       the counting end stay at 3.1.1. mosquitto_sub asks for a receive maximum of
#                       65535 (pelko-mqtt asks for none, which is the same): at libmosquitto
#                       2.0.11's own 20 it ends a QoS 2 flood with "a network protocol error".
#   ws recv, ws pub     pelko-mqtt over a WebSocket beside pelko-mqtt over TCP, both to one aedes
#                       (tests/support/aedes, installed by scripts/setup.sh; skipped without it):
#                       as recv via broker and pub via broker, the other end on aedes's TCP port;
#                       a retained marker on a topic of its own tells that the subscribing end
#                       is ready. Columns: ws, then TCP.
# Wall time is the client's own run as seen from here; peak RSS is /usr/bin/time -v's
# "Maximum resident set size". A row whose receiving end counts fewer messages than asked is
# marked FAIL and has no ratio.
set -uo pipefail

build=${1:-build/cli-rel}
n=${2:-100000}
only=${3:-.}
pelko=$build/cli/pelko-mqtt
peer=$build/bench/mqtt_bench_peer
for tool in "$pelko" "$peer" /usr/bin/time pkill mosquitto_sub mosquitto_pub openssl; do
  command -v "$tool" > /dev/null || { echo "missing: $tool (see the top of $0)" >&2; exit 2; }
done
broker=$(command -v mosquitto || echo /usr/sbin/mosquitto)
[ -x "$broker" ] || { echo "missing: mosquitto" >&2; exit 2; }

work=$(mktemp -d /tmp/pelko-bench-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2> /dev/null; done
  wait 2> /dev/null
  if [ "${fails:-0}" -gt 0 ]; then
    echo "kept for diagnosis: $work (broker log, client stderr)" >&2
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT

now() { date +%s%N; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'; }
rss_mb() { awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$1"; }

. "$(dirname "${BASH_SOURCE[0]}")/loopback_ports.sh"

# Waits until the broker has logged one more subscription to bench/x than $1.
wait_subscribed() {
  for _ in $(seq 1 600); do
    [ "$(grep -c ' bench/x' "$work/mosquitto.log")" -gt "$1" ] && return 0
    sleep 0.05
  done
  echo "the subscriber did not subscribe within 30 s" >&2
  return 1
}
subscriptions() { grep -c ' bench/x' "$work/mosquitto.log"; }

# Waits for a process for at most $2 seconds; kills it after that, and its children (the
# client that /usr/bin/time runs, which would otherwise stay connected).
wait_for() {
  local pid=$1 limit=$2 t=0
  while kill -0 "$pid" 2> /dev/null; do
    if [ "$t" -ge $((limit * 20)) ]; then
      pkill -P "$pid" 2> /dev/null
      kill "$pid" 2> /dev/null
      break
    fi
    sleep 0.05
    t=$((t + 1))
  done
  wait "$pid" 2> /dev/null
}

payload=0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_
input() {  # $1 lines of 64 bytes, made once per count
  local f=$work/input-$1
  [ -f "$f" ] || yes "$payload" | head -n "$1" > "$f"
  echo "$f"
}

# A CA and a certificate for 127.0.0.1, for the TLS listener.
(
  cd "$work" &&
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
      -keyout ca.key -out ca.crt -subj '/CN=bench CA' &&
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
      -keyout server.key -out server.csr -subj '/CN=127.0.0.1' &&
    echo 'subjectAltName=IP:127.0.0.1' > server.ext &&
    openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -set_serial 2 -days 2 \
      -extfile server.ext -out server.crt
) > "$work/openssl.log" 2>&1 || { echo "openssl failed, see $work/openssl.log" >&2; exit 2; }

bport=$(free_port)
tport=$(free_port)
cat > "$work/mosquitto.conf" << EOF
listener $tport 127.0.0.1
cafile $work/ca.crt
certfile $work/server.crt
keyfile $work/server.key
listener $bport 127.0.0.1
allow_anonymous true
persistence false
max_queued_messages 0
max_queued_bytes 0
log_type error
log_type warning
log_type notice
log_type subscribe
EOF
[ "$(id -u)" -eq 0 ] && echo "user root" >> "$work/mosquitto.conf"
"$broker" -c "$work/mosquitto.conf" > "$work/mosquitto.log" 2>&1 &
pids+=($!)
wait_port "$bport" && wait_port "$tport" || { echo "mosquitto did not start" >&2; exit 2; }

# The client under test talks to port ${cport:-$bport} with ${tls_args:-} (set by the TLS rows),
# at MQTT 5 when ${v5:-} is set (by the v5 rows).
version_args() {  # client [sub]
  [ -n "${v5:-}" ] || return 0
  if [ "$1" = pelko ]; then
    echo "-V 5"
  else
    echo "-V mqttv5 ${2:+-D connect receive-maximum 65535}"
  fi
}
sub_cmd() {  # client host port qos count
  if [ "$1" = pelko ]; then
    echo "$pelko sub -h 127.0.0.1 -p $3 -t bench/x -q $4 -C $5 ${tls_args:-} $(version_args "$1")"
  else
    echo "mosquitto_sub -h 127.0.0.1 -p $3 -t bench/x -q $4 -C $5 ${tls_args:-} $(version_args "$1" sub)"
  fi
}
pub_cmd() {  # client port qos
  if [ "$1" = pelko ]; then
    echo "$pelko pub -h 127.0.0.1 -p $2 -t bench/x -q $3 -l ${tls_args:-} $(version_args "$1")"
  else
    echo "mosquitto_pub -h 127.0.0.1 -p $2 -t bench/x -q $3 -l ${tls_args:-} $(version_args "$1")"
  fi
}

# Each run sets: wall (s), rss (MB), got (messages counted at the receiving end).
recv_via_broker() {  # client qos count
  local out=$work/out t0 sub before
  before=$(subscriptions)
  /usr/bin/time -v -o "$work/time" $(sub_cmd "$1" x "${cport:-$bport}" "$2" "$3") > "$out" 2> "$work/err-sub-$1-$2" &
  sub=$!
  wait_subscribed "$before"
  t0=$(now)
  "$peer" flood 127.0.0.1 "$bport" "$3" "$2" 20 bench/x 2> "$work/flood.err" &
  local flood=$!
  wait_for "$sub" 300
  wall=$(secs "$t0" "$(now)")
  wait_for "$flood" 10
  rss=$(rss_mb "$work/time")
  got=$(wc -l < "$out")
}

pub_via_broker() {  # client qos count
  local out=$work/out in t0 counter pub before
  in=$(input "$3")
  before=$(subscriptions)
  mosquitto_sub -h 127.0.0.1 -p "$bport" -t bench/x -q "$2" -C "$3" > "$out" 2> /dev/null &
  counter=$!
  wait_subscribed "$before"
  t0=$(now)
  /usr/bin/time -v -o "$work/time" $(pub_cmd "$1" "${cport:-$bport}" "$2") < "$in" > /dev/null 2> "$work/err" &
  pub=$!
  wait_for "$pub" 300
  wall=$(secs "$t0" "$(now)")
  wait_for "$counter" 30
  rss=$(rss_mb "$work/time")
  got=$(wc -l < "$out")
}

recv_via_tls() { cport=$tport tls_args="--cafile $work/ca.crt" recv_via_broker "$@"; }
pub_via_tls() { cport=$tport tls_args="--cafile $work/ca.crt" pub_via_broker "$@"; }
v5_recv_via_broker() { v5=1 recv_via_broker "$@"; }
v5_pub_via_broker() { v5=1 pub_via_broker "$@"; }

start_peer() {  # peer arguments after the mode and port...
  "$peer" "$@" > "$work/peer.out" 2> "$work/peer.err" &
  peer_pid=$!
  for _ in $(seq 1 200); do
    [ -s "$work/peer.out" ] && break
    sleep 0.02
  done
  pport=$(head -n 1 "$work/peer.out")
}

recv_direct() {  # client qos count
  local out=$work/out t0 sub
  start_peer serve-sub 0 "$3" "$2"
  t0=$(now)
  /usr/bin/time -v -o "$work/time" $(sub_cmd "$1" x "$pport" "$2" "$3") > "$out" 2> "$work/err" &
  sub=$!
  wait_for "$sub" 300
  wall=$(secs "$t0" "$(now)")
  wait_for "$peer_pid" 10
  rss=$(rss_mb "$work/time")
  got=$(wc -l < "$out")
}

pub_direct() {  # client qos count
  local in t0 pub
  in=$(input "$3")
  start_peer serve-pub 0
  t0=$(now)
  /usr/bin/time -v -o "$work/time" $(pub_cmd "$1" "$pport" "$2") < "$in" > /dev/null 2> "$work/err" &
  pub=$!
  wait_for "$pub" 300
  wall=$(secs "$t0" "$(now)")
  wait_for "$peer_pid" 10
  rss=$(rss_mb "$work/time")
  got=$(sed -n 2p "$work/peer.out")
  got=${got:-0}
}

fails=0
printf '%-22s %4s %7s %7s | %8s %8s %6s | %7s %7s %6s\n' \
  row QoS N-pelko N-mosq "pelko s" "mosq s" ratio "pelko MB" "mosq MB" ratio
row() {  # kind qos
  local kind=$1 q=$2 np=$n nm=$n pw pr pg mw mr mg status=""
  [[ ${kind//_/ } =~ $only ]] || return 0
  if [[ $kind == *pub_* ]] && [ "$q" -gt 0 ] && [ "$n" -gt 65535 ]; then nm=65535; fi
  "${kind//-/_}" pelko "$q" "$np"; pw=$wall pr=$rss pg=$got
  "${kind//-/_}" mosq "$q" "$nm"; mw=$wall mr=$rss mg=$got
  [ "$pg" -eq "$np" ] || status+=" FAIL: pelko-mqtt delivered $pg of $np"
  [ "$mg" -eq "$nm" ] || status+=" FAIL: mosquitto client delivered $mg of $nm"
  local tr mr_ratio
  if [ -z "$status" ]; then
    tr=$(awk -v a="$pw" -v b="$mw" -v x="$np" -v y="$nm" 'BEGIN { printf "%.2f", (a / x) / (b / y) }')
    mr_ratio=$(awk -v a="$pr" -v b="$mr" 'BEGIN { printf "%.2f", a / b }')
  else
    tr=-; mr_ratio=-; fails=$((fails + 1))
  fi
  printf '%-22s %4s %7s %7s | %8s %8s %6s | %7s %7s %6s%s\n' \
    "${kind//_/ }" "$q" "$np" "$nm" "$pw" "$mw" "$tr" "$pr" "$mr" "$mr_ratio" "$status"
}

for q in 0 1 2; do row recv_via_broker "$q"; done
for q in 0 1 2; do row pub_via_broker "$q"; done
for q in 0 1 2; do row recv_direct "$q"; done
for q in 0 1 2; do row pub_direct "$q"; done
row recv_via_tls 0
row pub_via_tls 0
for q in 0 1 2; do row v5_recv_via_broker "$q"; done
for q in 0 1 2; do row v5_pub_via_broker "$q"; done

# pelko-mqtt over aedes's WebSocket listener beside pelko-mqtt over its TCP listener.
aedes_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../tests/support/aedes" && pwd)
ws_ready() {
  [[ "ws recv ws pub" =~ $only ]] || return 1
  [ -d "$aedes_dir/node_modules/aedes" ] && [ -d "$aedes_dir/node_modules/ws" ] && command -v node > /dev/null || {
    echo "ws rows skipped: aedes and ws are not installed (scripts/setup.sh)"
    return 1
  }
  aport=$(free_port)
  wport=$(free_port)
  node "$aedes_dir/start.js" "$aport" --ws "$wport" > "$work/aedes.log" 2>&1 &
  pids+=($!)
  wait_port "$aport" && wait_port "$wport" || { echo "aedes did not start" >&2; return 1; }
  mosquitto_pub -h 127.0.0.1 -p "$aport" -t bench/ready -r -m ready
}
ws_args() {  # ws|tcp
  if [ "$1" = ws ]; then echo "--ws -p $wport"; else echo "-p $aport"; fi
}
# Waits until the retained marker has arrived in file $1, which the caller emptied before it
# started the subscribing end: a file left over from an earlier row would let the flood start
# before the subscription stands, and aedes rightly drops QoS 0 messages that nobody subscribed to.
marker_wait() {
  for _ in $(seq 1 600); do
    [ -s "$1" ] && return 0
    sleep 0.05
  done
  echo "the subscribing end did not get the marker within 30 s" >&2
  return 1
}
ws_recv() {  # ws|tcp qos count
  local out=$work/out-ws-recv-$1 t0 sub
  : > "$out"
  /usr/bin/time -v -o "$work/time" "$pelko" sub -h 127.0.0.1 $(ws_args "$1") -V mqttv311 -t bench/x \
    -t bench/ready -q "$2" -C $(($3 + 1)) > "$out" 2> "$work/err-ws-$1" &
  sub=$!
  marker_wait "$out"
  t0=$(now)
  "$peer" flood 127.0.0.1 "$aport" "$3" "$2" 20 bench/x 2> "$work/flood.err" &
  local flood=$!
  wait_for "$sub" 300
  wall=$(secs "$t0" "$(now)")
  wait_for "$flood" 10
  rss=$(rss_mb "$work/time")
  got=$(($(wc -l < "$out") - 1))
}
ws_pub() {  # ws|tcp qos count
  local out=$work/out-ws-pub-$1 in t0 counter pub
  in=$(input "$3")
  : > "$out"
  mosquitto_sub -h 127.0.0.1 -p "$aport" -t bench/x -t bench/ready -q "$2" -C $(($3 + 1)) > "$out" 2> /dev/null &
  counter=$!
  marker_wait "$out"
  t0=$(now)
  /usr/bin/time -v -o "$work/time" "$pelko" pub -h 127.0.0.1 $(ws_args "$1") -V mqttv311 -t bench/x -q "$2" -l \
    < "$in" > /dev/null 2> "$work/err-ws-$1" &
  pub=$!
  wait_for "$pub" 300
  wall=$(secs "$t0" "$(now)")
  wait_for "$counter" 30
  rss=$(rss_mb "$work/time")
  got=$(($(wc -l < "$out") - 1))
}
ws_row() {  # kind qos
  local kind=$1 q=$2 ww wr wg tw tr tg status="" ratio mratio
  [[ ${kind//_/ } =~ $only ]] || return 0
  "$kind" ws "$q" "$n"; ww=$wall wr=$rss wg=$got
  "$kind" tcp "$q" "$n"; tw=$wall tr=$rss tg=$got
  [ "$wg" -eq "$n" ] || status+=" FAIL: over ws $wg of $n"
  [ "$tg" -eq "$n" ] || status+=" FAIL: over TCP $tg of $n"
  if [ -z "$status" ]; then
    ratio=$(awk -v a="$ww" -v b="$tw" 'BEGIN { printf "%.2f", a / b }')
    mratio=$(awk -v a="$wr" -v b="$tr" 'BEGIN { printf "%.2f", a / b }')
  else
    ratio=-; mratio=-; fails=$((fails + 1))
  fi
  printf '%-22s %4s %7s %7s | %8s %8s %6s | %7s %7s %6s%s\n' \
    "${kind//_/ } (aedes)" "$q" "$n" "$n" "$ww" "$tw" "$ratio" "$wr" "$tr" "$mratio" "$status"
}
if ws_ready; then
  printf '%-22s %4s %7s %7s | %8s %8s %6s | %7s %7s %6s\n' \
    row QoS N-ws N-tcp "ws s" "tcp s" ratio "ws MB" "tcp MB" ratio
  ws_row ws_recv 0
  ws_row ws_pub 0
fi
[ "$fails" -eq 0 ] || echo "$fails row(s) failed"
