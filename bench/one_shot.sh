#!/usr/bin/env bash
# pelko-mqtt one call at a time, as a shell loop calls it, beside mosquitto_pub / mosquitto_sub.
#
# Needs what scripts/setup.sh installs (mosquitto, mosquitto-clients). From the repository root:
#
#   cmake -S . -B build/rel -DCMAKE_BUILD_TYPE=Release -DPELKO_BUILD_TESTS=OFF -DPELKO_TLS_MODULE=ON
#   cmake --build build/rel --target pelko-mqtt run_stats -j2
#   bench/one_shot.sh [BUILD_DIR (default build/rel)] [RUNS (default 20)]
#
# RUN_STATS names another run_stats (bench/RunStats.cpp), e.g. for a BUILD_DIR of an older
# tree without it.
#
# Rows (each client started RUNS times, the two alternating, against one private mosquitto
# listening on 127.0.0.1):
#   pub -m q0/q1/q2     publish one message of 5 bytes at that QoS and exit
#   pub -m q1 localhost the same with the host given as "localhost" (a name to resolve)
#   sub -C 1 retained   subscribe, receive the one retained message and exit
# Wall is the median wall time of one run, CPU the median user + system time, peak the median
# peak resident set size, each of the client alone (run_stats: the monotonic clock and wait4's
# rusage); the ratios are pelko-mqtt's over mosquitto's. A mosquitto_sub started first counts
# what the pub rows delivered; a row with a failed run or a lost message is marked FAIL.
# Then pelko-mqtt --version beside a program that does nothing (/bin/true), and, when
# qt_start_probe is built: Qt's own start-up (Qt Core and Network, an application object, a
# socket, one turn of the event loop), and its share of pelko-mqtt's "pub -m q1" row.
set -uo pipefail

build=${1:-build/rel}
runs=${2:-20}
pelko=$build/cli/pelko-mqtt
stats=${RUN_STATS:-$build/bench/run_stats}
for tool in "$pelko" "$stats" mosquitto_sub mosquitto_pub; do
  command -v "$tool" > /dev/null || { echo "missing: $tool (see the top of $0)" >&2; exit 2; }
done
broker=$(command -v mosquitto || echo /usr/sbin/mosquitto)
[ -x "$broker" ] || { echo "missing: mosquitto" >&2; exit 2; }

work=$(mktemp -d /tmp/pelko-one-shot-XXXXXX)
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

. "$(dirname "${BASH_SOURCE[0]}")/loopback_ports.sh"

port=$(free_port)
cat > "$work/mosquitto.conf" << EOF
listener $port 127.0.0.1
allow_anonymous true
persistence false
log_type error
log_type warning
log_type subscribe
EOF
[ "$(id -u)" -eq 0 ] && echo "user root" >> "$work/mosquitto.conf"
"$broker" -c "$work/mosquitto.conf" > "$work/mosquitto.log" 2>&1 &
pids+=($!)
wait_port "$port" || { echo "mosquitto did not start" >&2; exit 2; }

# Counts what the pub rows deliver, one line per message: "topic payload".
mosquitto_sub -h 127.0.0.1 -p "$port" -t 'one/#' -q 2 -v > "$work/delivered" 2> /dev/null &
pids+=($!)
for _ in $(seq 1 200); do
  grep -q ' one/#' "$work/mosquitto.log" && break
  sleep 0.05
done
mosquitto_pub -h 127.0.0.1 -p "$port" -t retained/x -m kept -r -q 1 || { echo "cannot set the retained message" >&2; exit 2; }

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One run of a command: appends "wall cpu peak-kb" (ms, ms, KB) to $1; a failed run is counted
# in $1.fail.
run() {
  local log=$1
  shift
  "$stats" "$log.raw" "$@" > "$work/out" 2>> "$work/err" < /dev/null || {
    echo "run failed: $*" >> "$work/err"
    echo x >> "$log.fail"
  }
  tail -n 1 "$log.raw" | cut -d' ' -f1-3 >> "$log"
  [ -z "${expect:-}" ] || [ "$(cat "$work/out")" = "$expect" ] || {
    echo "unexpected output of $*: $(head -c 80 "$work/out")" >> "$work/err"
    echo x >> "$log.fail"
  }
}

fails=0
printf '%-20s | %8s %8s %6s | %8s %8s %6s | %8s %8s %6s\n' row "pelko ms" "mosq ms" ratio "pelko ms" "mosq ms" ratio \
  "pelko MB" "mosq MB" ratio
printf '%-20s | %26s | %26s | %26s\n' "" "wall (median)" "CPU (median)" "peak RSS (median)"
row() {  # name, then the pelko-mqtt and mosquitto arguments as two strings (topic: @ = client)
  local name=$1 pargs=${2//@/pelko} margs=${3//@/mosq} p=$work/p.$RANDOM m=$work/m.$RANDOM status=""
  local before_p before_m
  local tp=${4:-none} tp_p tp_m
  tp_p=${tp//@/pelko} tp_m=${tp//@/mosq}
  before_p=$(grep -c "^$tp_p " "$work/delivered")
  before_m=$(grep -c "^$tp_m " "$work/delivered")
  for i in $(seq 1 "$runs"); do
    # Alternate which client goes first.
    if [ $((i % 2)) -eq 1 ]; then
      run "$p" $pelko $pargs
      run "$m" $margs
    else
      run "$m" $margs
      run "$p" $pelko $pargs
    fi
  done
  [ -f "$p.fail" ] && status+=" FAIL: pelko-mqtt failed $(wc -l < "$p.fail") run(s)"
  [ -f "$m.fail" ] && status+=" FAIL: mosquitto client failed $(wc -l < "$m.fail") run(s)"
  if [ -n "${4:-}" ]; then
    sleep 0.3  # the counting subscriber's last deliveries
    local got_p got_m
    got_p=$(($(grep -c "^$tp_p " "$work/delivered") - before_p))
    got_m=$(($(grep -c "^$tp_m " "$work/delivered") - before_m))
    [ "$got_p" -eq "$runs" ] || status+=" FAIL: pelko-mqtt delivered $got_p of $runs"
    [ "$got_m" -eq "$runs" ] || status+=" FAIL: mosquitto client delivered $got_m of $runs"
  fi
  local pw mw pc mc pr mr
  pw=$(cut -d' ' -f1 "$p" | median)
  mw=$(cut -d' ' -f1 "$m" | median)
  pc=$(cut -d' ' -f2 "$p" | median)
  mc=$(cut -d' ' -f2 "$m" | median)
  pr=$(cut -d' ' -f3 "$p" | median)
  mr=$(cut -d' ' -f3 "$m" | median)
  [ -z "$status" ] || fails=$((fails + 1))
  if [ "$name" = "pub -m q1" ]; then q1_wall=$pw q1_cpu=$pc; fi
  awk -v n="$name" -v pw="$pw" -v mw="$mw" -v pc="$pc" -v mc="$mc" -v pr="$pr" -v mr="$mr" -v s="$status" 'BEGIN {
    printf "%-20s | %8.2f %8.2f %6.2f | %8.2f %8.2f %6.2f | %8.1f %8.1f %6.2f%s\n", n, pw, mw, pw / mw, pc, mc,
      (mc > 0 ? pc / mc : 0), pr / 1024, mr / 1024, pr / mr, s }'
}

common="-p $port"
for q in 0 1 2; do
  row "pub -m q$q" "pub -h 127.0.0.1 $common -t one/@/q$q -m hello -q $q" \
    "mosquitto_pub -h 127.0.0.1 $common -t one/@/q$q -m hello -q $q" "one/@/q$q"
done
row "pub -m q1 localhost" "pub -h localhost $common -t one/@/local -m hello -q 1" \
  "mosquitto_pub -h localhost $common -t one/@/local -m hello -q 1" "one/@/local"
expect=kept row "sub -C 1 retained" "sub -h 127.0.0.1 $common -t retained/x -C 1" \
  "mosquitto_sub -h 127.0.0.1 $common -t retained/x -C 1"
: > "$work/version" && : > "$work/none"
for i in $(seq 1 "$runs"); do
  run "$work/version" $pelko --version
  run "$work/none" /bin/true
done
[ -f "$work/version.fail" ] && { echo "FAIL: pelko-mqtt --version failed $(wc -l < "$work/version.fail") run(s)"; fails=$((fails + 1)); }
vw=$(cut -d' ' -f1 "$work/version" | median)
nw=$(cut -d' ' -f1 "$work/none" | median)
awk -v vw="$vw" -v vc="$(cut -d' ' -f2 "$work/version" | median)" -v vr="$(cut -d' ' -f3 "$work/version" | median)" \
  -v nw="$nw" -v nc="$(cut -d' ' -f2 "$work/none" | median)" -v nr="$(cut -d' ' -f3 "$work/none" | median)" 'BEGIN {
  printf "%-20s | %8.2f %8.2f %6s | %8.2f %8.2f %6s | %8.1f %8.1f\n", "--version | true", vw, nw, "", vc, nc, "",
    vr / 1024, nr / 1024 }'
probe=$build/bench/qt_start_probe
if [ -x "$probe" ]; then
  : > "$work/qt"
  for i in $(seq 1 "$runs"); do
    run "$work/qt" "$probe"
  done
  awk -v qw="$(cut -d' ' -f1 "$work/qt" | median)" -v qc="$(cut -d' ' -f2 "$work/qt" | median)" \
    -v nw="$nw" -v nc="$(cut -d' ' -f2 "$work/none" | median)" \
    -v pw="$q1_wall" -v pc="$q1_cpu" 'BEGIN {
    printf "%-20s | %8.2f %8.2f %6s | %8.2f %8.2f %6s |\n", "Qt start-up | true", qw, nw, "", qc, nc, ""
    printf "Qt start-up beyond an empty process: %.1f ms wall (%.0f%% of pub -m q1), %.1f ms CPU (%.0f%%)\n",
      qw - nw, 100 * (qw - nw) / pw, qc - nc, 100 * (qc - nc) / pc }'
fi
[ "$fails" -eq 0 ] || echo "$fails row(s) failed"
