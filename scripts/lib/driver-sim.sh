# Shared by scripts/run, scripts/run-windows and the end-to-end tests of the tool's windows: the
# substitute driver in the background. Source it.

# Starts the substitute driver (path $1, with the options that follow $2), its standard output
# in $2/driver-sim.out and its request log (standard error) in $2/driver-sim.log; waits for
# "listening on 127.0.0.1:PORT" and sets SIM_PID and SIM_PORT.
start_driver_sim() {
    local sim=$1
    local workdir=$2
    shift 2
    mkdir -p "$workdir"
    : >"$workdir/driver-sim.out"
    : >"$workdir/driver-sim.log"
    "$sim" "$@" </dev/null >"$workdir/driver-sim.out" 2>"$workdir/driver-sim.log" &
    SIM_PID=$!
    SIM_PORT=""
    local deadline=$((SECONDS + 15))
    while [ -z "$SIM_PORT" ]; do
        SIM_PORT=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' \
            "$workdir/driver-sim.out" | head -n 1)
        if [ -n "$SIM_PORT" ]; then
            break
        fi
        if ! kill -0 "$SIM_PID" 2>/dev/null || [ $SECONDS -ge $deadline ]; then
            echo "The substitute driver did not start listening:" >&2
            tail -n 5 "$workdir/driver-sim.out" "$workdir/driver-sim.log" >&2 || true
            return 1
        fi
        sleep 0.1
    done
}

# Stops a process that this script started, if it still runs.
stop_process() {
    local pid=${1:-}
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
}
