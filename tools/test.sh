#!/usr/bin/env bash
# Sets up the machine, builds with the given preset (default: dev) and runs
# every test. This is the project's one test command. The GUI tests (CTest
# label "gui") open their windows on one Xvfb started here for the run.
#
# Every test runs once, as many at a time as there are cores to run on; the
# cases of a GoogleTest suite share one process (see tools/gtest_batch.py),
# but each is counted, named and retried on its own. A case labelled "gui"
# that fails is run again, up to three times in all: on a loaded machine a
# window now and then loses a click or the focus to the display (no window
# manager arbitrates it). Each case that passed only on a retry is named at
# the end, so a flake is seen rather than swallowed. Any other case that
# fails has failed.
#
# The closing line counts the cases: "tests: N passed, N failed, N skipped".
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
# One job per core: more, and the long end-to-end window tests outrun their
# time limit on a two-core machine.
jobs=$(nproc)
out=$(mktemp -d)
started=$(date +%s)

# A test program's cases run a suite per process (cmake/QuaverTestBatches.cmake);
# tools/gtest_batch.py leaves every case's result in a folder and
# tools/test_results.py reads them back, so the counts, the failures and the
# retries below are per case, not per process.
# ctest's own count line: "97% tests passed, 3 tests failed out of 100".
count() { sed -nE 's/.*tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\1 \2/p' "$1" | tail -n 1; }
# The tests a ctest run skipped ("123 - Name (Skipped)" in its closing list).
skipped_names() { sed -nE 's/^[[:space:]]*[0-9]+ - (.*) \((Skipped|Disabled)\)$/\1/p' "$1" | sort || true; }
# The names in ctest's list of failed tests ("12:Name" per line).
failed_names() { [[ -f "$failed_log" ]] && cut -d: -f2- "$failed_log" | sort || true; }
# The tests ctest would run with these arguments, one a line.
listed() { ctest --preset "$preset" -N "$@" | sed -nE 's/^[[:space:]]*Test[[:space:]]+#[0-9]+: (.*)$/\1/p' | sort; }
# Every case of a ctest run: "PASS|FAIL|SKIP <ctest test>\t<case>".
cases() { # results-dir tests-file ctest-log
  failed_names >"$1.failed"
  skipped_names "$3" >"$1.skipped"
  python3 tools/test_results.py "$1" "$2" "$1.failed" "$1.skipped"
}
regex_of() { sed 's/[][\.*^$+?(){}|]/\\&/g' "$1" | paste -sd'|'; }

rm -f "$failed_log"
listed >"$out/all"
set +e
QV_TEST_RESULTS="$out/first" ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$out/first.log"
set -e
read -r _ total < <(count "$out/first.log" || true)
if [[ -z "${total:-}" ]]; then
  echo "test: ctest reported no count; see the output above"
  echo "tests: 0 passed, 1 failed" | tee "$summary"
  exit 1
fi
cases "$out/first" "$out/all" "$out/first.log" >"$out/cases"
total=$(wc -l <"$out/cases")
skipped_count=$(grep -c '^SKIP ' "$out/cases" || true)

listed -L gui >"$out/gui"
# "<ctest test>\t<case>" of the failed cases, those of window tests apart.
grep '^FAIL ' "$out/cases" | cut -d' ' -f2- | sort >"$out/failed" || true
awk -F'\t' 'NR == FNR { gui[$0] = 1; next } ($1 in gui)' "$out/gui" "$out/failed" >"$out/gui-failed"
awk -F'\t' 'NR == FNR { gui[$0] = 1; next } !($1 in gui)' "$out/gui" "$out/failed" >"$out/other-failed"
retried_passed=()
still_failed=()
mapfile -t still_failed < <(cut -f2 "$out/other-failed")

for attempt in 2 3; do
  [[ -s "$out/gui-failed" ]] || break
  echo
  echo "test: running the failed window tests again (run $attempt of 3): $(cut -f2 "$out/gui-failed" | paste -sd' ')"
  # Only these cases, and one at a time: they failed under load once already.
  # (ctest leaves its list of failures as it was when none fails, so the list
  # is cleared first and the tests are named rather than taken from it.)
  cut -f1 "$out/gui-failed" | sort -u >"$out/retry-tests"
  rm -f "$failed_log"
  set +e
  QV_TEST_RESULTS="$out/retry-$attempt" QV_TEST_ONLY="$(cut -f2 "$out/gui-failed" | paste -sd:)" \
    ctest --preset "$preset" -j 1 -L gui -R "^($(regex_of "$out/retry-tests"))\$" 2>&1 | tee "$out/retry-$attempt.log"
  set -e
  cases "$out/retry-$attempt" "$out/retry-tests" "$out/retry-$attempt.log" >"$out/retry-cases"
  # A case that passes now passed only on a retry; the others go round again.
  grep '^PASS ' "$out/retry-cases" | cut -d' ' -f2- | sort >"$out/retry-passed" || true
  mapfile -t now_passed < <(comm -12 "$out/gui-failed" "$out/retry-passed" | cut -f2)
  retried_passed+=("${now_passed[@]}")
  comm -23 "$out/gui-failed" "$out/retry-passed" >"$out/gui-still"
  mv "$out/gui-still" "$out/gui-failed"
done
if [[ -s "$out/gui-failed" ]]; then
  mapfile -t gui_still < <(cut -f2 "$out/gui-failed")
  still_failed+=("${gui_still[@]}")
fi

failed=${#still_failed[@]}
passed=$((total - failed - skipped_count))
{
  echo
  echo "test: built in $build_took s; $total tests in $(( $(date +%s) - started )) s on $jobs jobs ($(wc -l <"$out/all") processes or batches)"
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
