#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target for a bounded number of
# runs over its seed corpus in fuzz/corpus/<target>/.
set -euo pipefail
runs=${1:-20000}
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mkdir -p fuzz/artifacts
status=0
while read -r target; do
  [[ -n "$target" ]] || continue
  corpus="fuzz/corpus/$target"
  mkdir -p "$corpus"
  work=$(mktemp -d)
  echo "fuzz: $target ($runs runs)"
  # New inputs go to a scratch folder so the committed seeds stay as they are.
  if ! "build/fuzz/fuzz/$target" -runs="$runs" -max_len=8192 -timeout=10 \
        -artifact_prefix="fuzz/artifacts/$target-" "$work" "$corpus" \
        >"fuzz/artifacts/$target.log" 2>&1; then
    echo "fuzz: $target FAILED"; tail -n 40 "fuzz/artifacts/$target.log"; status=1
  fi
  rm -rf "$work"
done < build/fuzz/fuzzers.txt
exit $status
