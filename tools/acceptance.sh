#!/usr/bin/env bash
# Runs the whole client's acceptance road by hand: builds the dev preset's
# acceptance roads with the local service and the console client, gives it
# an Xvfb display of its own, and leaves one screenshot per step in
# build/dev/screenshots/acceptance/ for a person to look at.
#   bash tools/acceptance.sh [gtest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${QV_PRESET:-dev}
cmake --preset "$preset" >/dev/null
# Each road is a binary of its own (the process-wide managers start fresh).
roads=(ui_acceptance_test ui_acceptance_mics_test)
cmake --build --preset "$preset" --target "${roads[@]}"
source tools/xvfb.sh
start_xvfb
rm -rf "build/$preset/screenshots/acceptance"
status=0
for road in "${roads[@]}"; do
  "build/$preset/tests/ui/$road" "$@" || status=$?
done
echo "screenshots: build/$preset/screenshots/acceptance/"
ls "build/$preset/screenshots/acceptance/" 2>/dev/null || true
exit "$status"
