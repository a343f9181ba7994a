#!/usr/bin/env bash
# Runs every fuzz target for a bounded number of runs over its seed corpus in
# fuzz/corpus/<target>/, as many targets at a time as there are cores.
#
#   tools/fuzz.sh [runs] [preset]
#
# The preset (default: fuzz, the fuzz targets alone) is configured and built
# first; CI passes "ci", whose one build already holds the tests and the fuzz
# targets. The targets are the ones the build lists in build/<preset>/fuzzers.txt.
# A target's own libFuzzer options, one per line (e.g. -max_len=512), come
# from fuzz/corpus/<target>.options. No target runs longer than
# QV_FUZZ_SECONDS (default 120): one that reaches it before its runs are done
# is reported with the runs it made.
#
# The closing line counts the targets: "fuzz: N passed, N failed".
set -euo pipefail
runs=${1:-20000}
preset=${2:-fuzz}
seconds=${QV_FUZZ_SECONDS:-120}
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"

build="build/$preset"
artifacts=fuzz/artifacts
mkdir -p "$artifacts"
results=$(mktemp -d)
mapfile -t targets < <(grep -v '^[[:space:]]*$' "$build/fuzzers.txt" || true)
if ((${#targets[@]} == 0)); then
  echo "fuzz: $build lists no fuzz targets (is QV_FUZZ on?)"
  echo "fuzz: 0 passed, 1 failed"
  exit 1
fi

fuzz_one() {
  local target=$1
  local corpus="fuzz/corpus/$target"
  local options="fuzz/corpus/$target.options"
  local log="$artifacts/$target.log"
  local extra=()
  mkdir -p "$corpus"
  if [[ -f "$options" ]]; then
    mapfile -t extra < <(grep -vE '^[[:space:]]*(#|$)' "$options")
  fi
  # New inputs go to a scratch folder so the committed seeds stay as they are.
  local work
  work=$(mktemp -d)
  local start status=0
  start=$(date +%s)
  # The target's own options come last, so they win over these defaults.
  "$build/fuzz/$target" -runs="$runs" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
    -rss_limit_mb=4096 -print_final_stats=1 "${extra[@]}" \
    -artifact_prefix="$artifacts/$target-" "$work" "$corpus" >"$log" 2>&1 || status=$?
  rm -rf "$work"
  local done_runs
  done_runs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$log" | tail -n 1)
  local took=$(( $(date +%s) - start ))
  if ((status == 0)); then
    local note=""
    if [[ -n "$done_runs" && "$done_runs" -lt "$runs" ]]; then note=" (stopped at the ${seconds} s limit)"; fi
    echo "fuzz: $target passed: ${done_runs:-?} runs in $took s$note"
    echo pass >"$results/$target"
  else
    echo "fuzz: $target FAILED (status $status) after ${done_runs:-?} runs in $took s"
    echo fail >"$results/$target"
  fi
}
export -f fuzz_one
export build artifacts results runs seconds

printf '%s\n' "${targets[@]}" | xargs -P "$(nproc)" -I{} bash -c 'fuzz_one "$1"' _ {}

failures=()
for target in "${targets[@]}"; do
  if [[ "$(cat "$results/$target" 2>/dev/null)" != pass ]]; then failures+=("$target"); fi
done
for target in "${failures[@]}"; do
  echo
  echo "fuzz: $target failed; the end of $artifacts/$target.log:"
  tail -n 40 "$artifacts/$target.log" 2>/dev/null || true
done
echo
if ((${#failures[@]})); then echo "fuzz: FAILED: ${failures[*]}"; fi
echo "fuzz: $((${#targets[@]} - ${#failures[@]})) passed, ${#failures[@]} failed"
((${#failures[@]} == 0))
