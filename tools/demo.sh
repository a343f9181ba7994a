#!/usr/bin/env bash
# Runs the client against a copy of the service on this machine: sets up,
# builds the console client and the local service (dev preset), starts the
# service on loopback and opens quaver-console on it. Type "help" in the
# console; "quit" (or Ctrl+C) ends both. Users: alice, bob, carol, each with
# the password NAME-pw; room 102 is locked with the password 1234. In room
# 101 a scripted member speaks on mic 1; "speak" puts you on a mic with a
# generated picture and tone. The console's log is kept in the user's state
# folder ($XDG_STATE_HOME/quaver, by default ~/.local/state/quaver), and the
# script says where.
set -euo pipefail
preset=${1:-dev}
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target quaver-console quaver-local-service

source tools/local-service.sh
run=$(mktemp -d "${TMPDIR:-/tmp}/quaver-demo.XXXXXX")
cleanup() {
  stop_local_service || true
  rm -rf "$run"
}
trap cleanup EXIT

bin=build/$preset/bin
start_local_service "$bin" "$run"
echo "demo: local service running (its log: $run/service.log); type help"
# The console keeps its settings in the run's folder, away from the user's;
# its log goes where the user's logs are and outlasts the run. Read before
# the run's own home replaces the user's.
state=${XDG_STATE_HOME:-}
if [[ $state != /* ]]; then state=$HOME/.local/state; fi
echo "demo: the console's log: $state/quaver/quaver-console.log"
HOME="$run/home" XDG_CONFIG_HOME="$run/home/config" XDG_DATA_HOME="$run/home/data" XDG_STATE_HOME="$state" \
  "$bin/quaver-console" --endpoints "$run/endpoints.txt"
