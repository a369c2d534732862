#!/usr/bin/env bash
# Sets up, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

# House style: every C++ file as .clang-format lays it out.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

build=build/test
# TLS as the package ships it: a module loaded at the first TLS attempt.
cmake -S . -B "$build" -DPELKO_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELKO_TLS_MODULE=ON
cmake --build "$build" -j"$(nproc)"
# The package test builds the Release package in build/package; on a full run
# that build happens here, before the tests, so that it does not compete with
# them for the processors.
if [ $# -eq 0 ]; then
  scripts/package.sh >/dev/null
fi

# Window suites run offscreen; those where the window frame matters (*_wm)
# run again on Xvfb with openbox through scripts/with-openbox.sh.
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 900 "$@"
