#!/usr/bin/env bash
# The ThreadSanitizer pass: builds everything that has no windows (the room
# and account kernels, the media engine, the word filter, the client's
# model, platform and services, the keyring, the console and the fake
# servers) with their tests under ThreadSanitizer (the tsan preset) and runs
# every one of those tests; the console's roads run the console itself,
# which must leave cleanly. Any report fails its test: mend the race, or,
# for a race inside a third-party library, add a suppression with its reason
# to tools/tsan.supp. Arguments go to ctest (e.g. -R RoomKernel).
# QV_JOBS sets the parallel jobs (default: the machine's cores).
# The last line says PASS or FAIL.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${QV_JOBS:-$(nproc)}
started=$(date +%s)
log=$(mktemp)
trap 'rm -f "$log"' EXIT

finish() {
  echo "tsan: $1 (build $((built - started)) s, tests $(($(date +%s) - built)) s)"
  exit "$2"
}

built=$started
bash tools/setup.sh || finish "FAIL: the setup failed" 1
cmake --preset tsan >/dev/null || finish "FAIL: the configuration failed" 1
cmake --build --preset tsan -j "$jobs" || { built=$(date +%s); finish "FAIL: the build failed" 1; }
built=$(date +%s)
ctest --preset tsan -j "$jobs" --no-tests=error "$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1)
if [[ $status -eq 0 ]]; then
  finish "PASS: $summary, no reports" 0
fi
reported=$(grep -c 'WARNING: ThreadSanitizer' "$log" || true)
finish "FAIL: ${summary:-ctest failed}; ${reported} ThreadSanitizer reports in the failed tests' output" 1
