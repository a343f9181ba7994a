# Sourced by the scripts that run a client against the local service:
# start_local_service BIN RUN starts BIN/quaver-local-service in a session of
# its own (so that the terminal's Ctrl+C reaches the client only, which logs
# out at the service on it), writing its endpoints file RUN/endpoints.txt and
# its log RUN/service.log, and waits until it is ready; stop_local_service
# stops it by its PID (local_service_pid).

local_service_pid=""

start_local_service() {
  local bin=$1 run=$2
  setsid "$bin/quaver-local-service" --endpoints "$run/endpoints.txt" </dev/null >"$run/service.log" 2>&1 &
  local_service_pid=$!
  for _ in $(seq 100); do
    grep -q '^ready' "$run/service.log" 2>/dev/null && return 0
    if ! kill -0 "$local_service_pid" 2>/dev/null; then
      cat "$run/service.log" >&2
      local_service_pid=""
      return 1
    fi
    sleep 0.1
  done
  echo "the local service did not start" >&2
  return 1
}

stop_local_service() {
  if [[ -n $local_service_pid ]]; then
    kill "$local_service_pid" 2>/dev/null || true
    wait "$local_service_pid" 2>/dev/null || true
    local_service_pid=""
    return 0
  fi
  return 1
}
