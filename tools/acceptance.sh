#!/usr/bin/env bash
# Runs the whole client's acceptance roads by hand: builds every acceptance
# test binary of the dev preset (ui_acceptance_*, one road each) with the
# local service and the console client, gives them an Xvfb display of their
# own, runs them one after the other and leaves one screenshot per step in
# build/dev/screenshots/acceptance/ for a person to look at.
#   bash tools/acceptance.sh [gtest arguments, given to each binary]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${QV_PRESET:-dev}
cmake --preset "$preset" >/dev/null
mapfile -t roads < <(cmake --build --preset "$preset" --target help | grep -oE '^ui_acceptance_[a-z_]*test:' | tr -d : | sort -u)
if [ "${#roads[@]}" -eq 0 ]; then
  echo "no ui_acceptance_* targets in the $preset build" >&2
  exit 1
fi
cmake --build --preset "$preset" --target "${roads[@]}"
source tools/xvfb.sh
start_xvfb
rm -rf "build/$preset/screenshots/acceptance"
status=0
for road in "${roads[@]}"; do
  echo "== $road"
  "build/$preset/tests/ui/$road" "$@" || { status=$?; echo "== $road failed ($status)"; }
done
echo "screenshots: build/$preset/screenshots/acceptance/"
ls "build/$preset/screenshots/acceptance/" 2>/dev/null || true
exit "$status"
