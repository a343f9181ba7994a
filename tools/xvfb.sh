# Sourced by the scripts that open windows: start_xvfb starts one Xvfb on a
# free display (Xvfb picks it and reports it through -displayfd), exports
# DISPLAY and the Qt settings for it, and stops it by its PID when the script
# exits. XVFB_SCREEN sets the screen (1280x1024x24 by default).

xvfb_pid=""
xvfb_display_file=""

stop_xvfb() {
  if [[ -n "$xvfb_pid" ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  fi
  if [[ -n "$xvfb_display_file" ]]; then rm -f "$xvfb_display_file"; fi
}

start_xvfb() {
  xvfb_display_file=$(mktemp)
  trap stop_xvfb EXIT
  # No TCP listener: clients reach it through its local socket only.
  Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-1280x1024x24}" -nolisten tcp -noreset \
    3>"$xvfb_display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  local number=""
  for _ in $(seq 200); do
    if read -r number <"$xvfb_display_file" && [[ -n "$number" ]]; then break; fi
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
      echo "xvfb: Xvfb did not start" >&2
      return 1
    fi
    sleep 0.05
  done
  if [[ -z "$number" ]]; then
    echo "xvfb: Xvfb reported no display" >&2
    return 1
  fi
  export DISPLAY=":$number"
  export QT_QPA_PLATFORM=xcb
  # The web engine's sandbox needs privileges a test machine (root, no user
  # namespaces) does not give; the pages shown are our own documents.
  export QTWEBENGINE_DISABLE_SANDBOX=1
  echo "xvfb: display $DISPLAY (pid $xvfb_pid)"
}
