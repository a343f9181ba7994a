#!/usr/bin/env bash
# The release build's compile launcher: runs the compile given after OBJECT
# and keeps what it printed beside the object, in OBJECT.warnings, while it
# holds a warning (a clean compile removes it). The test release_warnings
# fails on any kept, so a warning is caught by the release build's test run
# however the build itself was run. The compile's output still reaches the
# terminal.
# usage: KeepWarnings.sh OBJECT COMMAND...
object=$1
shift
kept=$object.warnings
"$@" 2>"$kept.new"
status=$?
cat "$kept.new" >&2
if grep -q 'warning:' "$kept.new"; then
  mv -f "$kept.new" "$kept"
else
  rm -f "$kept.new" "$kept"
fi
exit $status
