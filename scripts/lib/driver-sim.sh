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
    while [ -z "$SIM_PORT" ]; do
        SIM_PORT=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' \
            "$workdir/driver-sim.out" | head -n 1)
        if [ -n "$SIM_PORT" ]; then
            break
        fi
        # Set-up: no time limit, only the process's end.
        if ! kill -0 "$SIM_PID" 2>/dev/null; then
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

# How the substitute runs for the committed recording tests/recordings/full-run.har: made so by
# scripts/record-fixture, and started so again to diff the recording against it. 150 samples a
# second: a training run is ready about 0.7 s after its start, so that a watch sees it
# collecting at least once before it is ready.
FIXTURE_SIM_OPTIONS=(--samples-per-second 150 --last-error "Mikrofon gestört – café ✓")
