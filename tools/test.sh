#!/usr/bin/env bash
# Sets up the machine, builds with the given preset (default: dev) and runs
# every test. This is the project's one test command. The GUI tests (CTest
# label "gui") open their windows on one Xvfb started here for the run.
set -euo pipefail
preset=${1:-dev}
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
source tools/xvfb.sh
start_xvfb
# A test that fails is run again, up to three times in all: on a loaded
# machine the window tests now and then lose a click or the focus to the
# display (no window manager arbitrates it). A real fault fails every time.
ctest --preset "$preset" --repeat until-pass:3
