#!/usr/bin/env bash
# Runs the session fuzzer for a given time (seconds, default 3600) and prints
# its executions and coverage. The corpus grows in the build folder across
# runs; a crash input lands in build/fuzz/session_findings/ (PELKO_FUZZ_BUILD
# names another build folder).
#   scripts/fuzz-session.sh [SECONDS] [more libFuzzer flags]
# PELKO_FUZZ_SKIP=name,name skips invariants; PELKO_FUZZ_TRACE=1 with a
# crash input as the only argument to the fuzzer prints its driver steps.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-3600}
shift || true

build=${PELKO_FUZZ_BUILD:-build/fuzz}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DPELKO_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
nice cmake --build "$build" --target session_fuzzer -j2 >/dev/null
fuzzer=$build/fuzz/session_fuzzer
[ -x "$fuzzer" ] || { echo "session_fuzzer was not built (clang++ or its libFuzzer runtime missing)" >&2; exit 1; }

corpus=$build/fuzz/session_long_corpus
findings=$build/session_findings
mkdir -p "$corpus" "$findings"
log=$build/session_fuzz.log
status=0
nice "$fuzzer" -max_total_time="$seconds" -max_len=2048 -len_control=0 -print_final_stats=1 \
  -artifact_prefix="$findings/" "$@" "$corpus" fuzz/session_seeds >"$log" 2>&1 || status=$?

# The last progress line carries cov: and ft:; the final stats the executions.
last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
runs=$(grep -E '^stat::number_of_executed_units:' "$log" | awk '{print $2}' || true)
echo "executions: ${runs:-unknown} in ${seconds} s"
echo "coverage:   $(echo "$last" | grep -oE 'cov: [0-9]+ ft: [0-9]+' || echo unknown)"
echo "corpus:     $(ls "$corpus" | wc -l) inputs"
if [ "$status" -ne 0 ]; then
  grep -m1 'fuzz invariant' "$log" || grep -m1 -E 'ERROR|SUMMARY' "$log" || true
  echo "findings in $findings (log: $log)"
fi
exit "$status"
