#!/usr/bin/env bash
# Runs the client against a copy of the service on this machine: sets up,
# builds the console client and the local service (dev preset), starts the
# service on loopback and opens quaver-console on it. Type "help" in the
# console; "quit" (or Ctrl+C) ends both. Users: alice, bob, carol, each with
# the password NAME-pw; room 102 is locked with the password 1234. In room
# 101 a scripted member speaks on mic 1; "speak" puts you on a mic with a
# generated picture and tone.
set -euo pipefail
preset=${1:-dev}
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target quaver-console quaver-local-service

run=$(mktemp -d "${TMPDIR:-/tmp}/quaver-demo.XXXXXX")
service_pid=
cleanup() {
  if [[ -n $service_pid ]]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  rm -rf "$run"
}
trap cleanup EXIT

bin=build/$preset/bin
"$bin/quaver-local-service" --endpoints "$run/endpoints.txt" </dev/null >"$run/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 100); do
  grep -q '^ready' "$run/service.log" 2>/dev/null && break
  kill -0 "$service_pid" 2>/dev/null || { cat "$run/service.log" >&2; exit 1; }
  sleep 0.1
done
grep -q '^ready' "$run/service.log" || { echo "the local service did not start" >&2; exit 1; }
echo "local service running (its log: $run/service.log); type help"
# The console keeps its settings in the run's folder, away from the user's.
HOME="$run/home" XDG_CONFIG_HOME="$run/home/config" XDG_DATA_HOME="$run/home/data" \
  "$bin/quaver-console" --endpoints "$run/endpoints.txt" 2>"$run/console.log"
