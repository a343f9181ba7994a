#!/usr/bin/env bash
# The ThreadSanitizer pass: builds the toolkit-free parts (the room and
# account kernels, the media engine, the word filter, the client services,
# the console and the fake servers) with their tests under ThreadSanitizer
# (the tsan preset, no windows) and runs every one of those tests. Any report
# fails its test: mend the race, or add a suppression with its reason to
# tools/tsan.supp. Arguments go to ctest (e.g. -R RoomKernel).
# QV_JOBS sets the parallel jobs (default: the machine's cores).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${QV_JOBS:-$(nproc)}
started=$(date +%s)
bash tools/setup.sh
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
built=$(date +%s)
status=0
ctest --preset tsan -j "$jobs" "$@" || status=$?
ended=$(date +%s)
echo "tsan: build $((built - started)) s, tests $((ended - built)) s, $([[ $status -eq 0 ]] && echo clean || echo FAILED)"
exit $status
