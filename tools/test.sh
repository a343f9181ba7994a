#!/usr/bin/env bash
# Sets up the machine, builds with the given preset (default: dev) and runs
# every test. This is the project's one test command. The GUI tests (CTest
# label "gui") open their windows on one Xvfb started here for the run.
#
# Every test runs once, as many at a time as there are cores to run on (and
# one more for the window tests' chain). A test labelled "gui" that fails is
# run again, up to three times in all: on a loaded machine a window now and
# then loses a click or the focus to the display (no window manager
# arbitrates it). Each test that passed only on a retry is named at the end,
# so a flake is seen rather than swallowed. Any other test that fails has
# failed.
#
# The closing line counts the tests: "tests: N passed, N failed, N skipped".
# It is also written to build/<preset>/test-summary.txt, with the names of
# the retried tests, for .ci/run.
set -euo pipefail
preset=${1:-dev}
cd "$(dirname "$0")/.."
bash tools/setup.sh
build_started=$(date +%s)
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
build_took=$(( $(date +%s) - build_started ))
source tools/xvfb.sh
start_xvfb

build="build/$preset"
failed_log="$build/Testing/Temporary/LastTestsFailed.log"
summary="$build/test-summary.txt"
# One job per core, and one more for the window tests: they take turns on
# the display (and start first, see tests/ui/CMakeLists.txt), so one slot is
# always theirs and mostly waits on the display and the web engine.
jobs=$(( $(nproc) + 1 ))
out=$(mktemp -d)
started=$(date +%s)

# ctest's own count line: "97% tests passed, 3 tests failed out of 100".
count() { sed -nE 's/.*tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\1 \2/p' "$1" | tail -n 1; }
# The tests a ctest run skipped ("123 - Name (Skipped)" in its closing list).
skipped() { grep -cE '^[[:space:]]*[0-9]+ - .* \((Skipped|Disabled)\)$' "$1" || true; }
# The names in ctest's list of failed tests ("12:Name" per line).
failed_names() { [[ -f "$failed_log" ]] && cut -d: -f2- "$failed_log" | sort || true; }

rm -f "$failed_log"
set +e
ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$out/first.log"
set -e
read -r first_failed total < <(count "$out/first.log" || true)
if [[ -z "${total:-}" ]]; then
  echo "test: ctest reported no count; see the output above"
  echo "tests: 0 passed, 1 failed" | tee "$summary"
  exit 1
fi
skipped_count=$(skipped "$out/first.log")
failed_names >"$out/failed-first"

ctest --preset "$preset" -N -L gui | sed -nE 's/^[[:space:]]*Test[[:space:]]+#[0-9]+: (.*)$/\1/p' | sort >"$out/gui"
comm -12 "$out/failed-first" "$out/gui" >"$out/gui-failed"
comm -23 "$out/failed-first" "$out/gui" >"$out/other-failed"
retried_passed=()
still_failed=()
mapfile -t still_failed <"$out/other-failed"

if [[ -s "$out/gui-failed" ]]; then
  echo
  echo "test: running the failed window tests again: $(paste -sd' ' "$out/gui-failed")"
  # Only these, and one at a time: they failed under load once already.
  # (ctest leaves its list of failures as it was when none fails, so the list
  # is cleared first and the tests are named rather than taken from it.)
  names=$(sed 's/[][\.*^$+?(){}|/]/\\&/g' "$out/gui-failed" | paste -sd'|')
  rm -f "$failed_log"
  set +e
  ctest --preset "$preset" -j 1 -L gui -R "^($names)\$" --repeat until-pass:2 2>&1 | tee "$out/retry.log"
  set -e
  failed_names >"$out/failed-retry"
  mapfile -t retried_passed < <(comm -23 "$out/gui-failed" "$out/failed-retry")
  mapfile -t gui_still < <(comm -12 "$out/gui-failed" "$out/failed-retry")
  still_failed+=("${gui_still[@]}")
fi

failed=${#still_failed[@]}
passed=$((total - failed - skipped_count))
{
  echo
  echo "test: built in $build_took s; $total tests in $(( $(date +%s) - started )) s on $jobs jobs"
  if ((${#retried_passed[@]})); then
    echo "test: passed only on a retry (flaky: mend them): ${retried_passed[*]}"
  else
    echo "test: no test needed a retry"
  fi
  if ((failed)); then
    echo "test: FAILED: ${still_failed[*]}"
  fi
  echo "tests: $passed passed, $failed failed, $skipped_count skipped"
} | tee "$summary"
((failed == 0))
