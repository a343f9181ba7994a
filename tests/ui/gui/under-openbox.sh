#!/usr/bin/env bash
# Runs a GUI test binary on a display of its own under the openbox window
# manager, so that window placement is tested as a desktop does it.
#   under-openbox.sh TEST_BINARY [TEST ARGUMENTS...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../tools/xvfb.sh"
start_xvfb >/dev/null
openbox --sm-disable >/dev/null 2>&1 &
openbox_pid=$!
stop_all() {
  kill "$openbox_pid" 2>/dev/null || true
  wait "$openbox_pid" 2>/dev/null || true
  stop_xvfb
}
trap stop_all EXIT
export QV_EXPECT_WINDOW_MANAGER=1
"$@"
