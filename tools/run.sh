#!/usr/bin/env bash
# Runs the desktop client against a copy of the service on this machine: sets
# up, builds the client (bin/quaver) and the local service (dev preset by
# default), starts the service on loopback, then opens the client on it, and
# stops the service when the client exits. The client keeps its settings,
# data and single-instance socket in a folder of the run's own, away from the
# user's; its log goes where the user's logs are ($XDG_STATE_HOME/quaver,
# by default ~/.local/state/quaver) and outlasts the run. Users: alice, bob,
# carol, each with the password NAME-pw; room 101 is open, room 102 is locked
# with the password 1234.
#
#   bash tools/run.sh [PRESET]     set up, build PRESET (dev), run
#   bash tools/run.sh --bin DIR    run the programs already built in DIR
set -euo pipefail
cd "$(dirname "$0")/.."

bin=
preset=dev
while [[ $# -gt 0 ]]; do
  case $1 in
    --bin)
      [[ $# -ge 2 ]] || { echo "usage: bash tools/run.sh [PRESET | --bin DIR]" >&2; exit 2; }
      bin=$2
      shift 2
      ;;
    -*) echo "usage: bash tools/run.sh [PRESET | --bin DIR]" >&2; exit 2 ;;
    *) preset=$1; shift ;;
  esac
done

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "run: no display to open the client's windows on; run this from a desktop session," >&2
  echo "run: or under a virtual one: xvfb-run -a bash tools/run.sh" >&2
  exit 1
fi

if [[ -z $bin ]]; then
  bash tools/setup.sh
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target quaver quaver-local-service
  bin=build/$preset/bin
fi
for program in quaver quaver-local-service; do
  [[ -x $bin/$program ]] || { echo "run: $bin/$program is not built" >&2; exit 1; }
done

source tools/local-service.sh
run=$(mktemp -d "${TMPDIR:-/tmp}/quaver-run.XXXXXX")
cleanup() {
  if stop_local_service; then echo "run: local service stopped"; fi
  rm -rf "$run"
}
trap cleanup EXIT

start_local_service "$bin" "$run"
echo "run: local service running (pid $local_service_pid, its log: $run/service.log)"

# Read before the run's own home replaces the user's.
state=${XDG_STATE_HOME:-}
if [[ $state != /* ]]; then state=$HOME/.local/state; fi
home=$run/home
mkdir -p "$home/config" "$home/data" "$home/cache" "$home/runtime"
chmod 700 "$home/runtime"
# As root the program runs only with the web engine's sandbox switched off,
# which it never does by itself: the demo says so and switches it off.
if [[ $(id -u) -eq 0 ]]; then
  echo "run: as root: the web pages run without the web engine's sandbox (QTWEBENGINE_DISABLE_SANDBOX=1)"
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
# Without a session bus (a virtual display), the D-Bus library would fork a
# launcher while the web engine's threads run, which can deadlock the child;
# an address that cannot be reached makes the lookup fail at once.
if [[ -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then
  export DBUS_SESSION_BUS_ADDRESS=unix:path=/dev/null/no-session-bus
fi
status=0
(
  echo "run: desktop client starting (pid $BASHPID); users alice, bob, carol, password NAME-pw"
  export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache
  export XDG_RUNTIME_DIR=$home/runtime XDG_STATE_HOME=$state QUAVER_ENDPOINTS=$run/endpoints.txt
  echo "run: the client's log: $state/quaver/quaver.log"
  exec "$bin/quaver"
) || status=$?
echo "run: desktop client exited with status $status"
exit "$status"
