#!/usr/bin/env bash
# Recordings, end to end, with the native programs of a build:
#   1. tools/contract/validate_har.mjs finds the faults planted in its own test, and passes the
#      committed recording tests/recordings/full-run.har (HAR 1.2 by har-validator, every
#      exchange against docs/driver-api.yaml).
#   2. A driver that is not ours (tests/support/other_driver.mjs, Node's HTTP stack) is recorded
#      with `vantrelctl --record`: every read command, a refused settings document, a change,
#      the trigger and a training run (start, a refused second start, progress watched until
#      ready, recompute, finalize), in text and in --json. The recording validates as in 1.
#   3. `vantrel-driver-sim --replay --replay-strict` on the same port answers the same
#      commands: vantrelctl's output, errors and exit codes must be identical (round-trip
#      times masked), and the replay must end with exit code 0 (every request matched, every
#      exchange played).
#   4. `vantrelctl diff` of the recording against a fresh replay reports no drift (exit 0); a
#      copy with one changed field reports it (exit 1).
#   5. `vantrelctl diff` of the committed recording against a fresh substitute, started as
#      scripts/record-fixture starts it, reports no drift.
#
#   tests/tools/recordings_e2e.sh [--build-dir DIR]
#
#   --build-dir DIR   the native build with vantrelctl and vantrel-driver-sim (default: build/)
#
# Needs Node.js 20 and the contract tools (installed into tools/contract/node_modules by
# scripts/lib/contract.sh). Ports: 30560 on 127.0.0.1, outside the driver's range and the unit
# tests' blocks. Results in DIR/recordings-e2e.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD="$ROOT/build"
PORT=30560

E2E_NAME=recordings_e2e
source "$ROOT/tests/support/e2e.sh"
e2e_parse_args --build-dir -- "$@"
source "$ROOT/scripts/lib/contract.sh"
source "$ROOT/scripts/lib/driver-sim.sh"

CTL=$BUILD/tools/vantrelctl/vantrelctl
SIM=$BUILD/tools/driver_sim/vantrel-driver-sim
OUT=$BUILD/recordings-e2e
VALIDATE=$ROOT/tools/contract/validate_har.mjs
[ -x "$CTL" ] || fail "no vantrelctl at $CTL"
[ -x "$SIM" ] || fail "no vantrel-driver-sim at $SIM"

SERVER_PID=""
cleanup() {
    stop_process "$SERVER_PID"
}
trap cleanup EXIT

rm -rf "$OUT"
mkdir -p "$OUT"
contract_tools || fail "the contract tools cannot be installed"

phase "the validator and the committed recording"
node --test "$ROOT/tools/contract/validate_har.test.mjs" >"$OUT/validator-test.log" 2>&1 ||
    fail "validate_har.test.mjs: $(grep -E '^not ok|Error' "$OUT/validator-test.log" | head)"
node "$VALIDATE" "$ROOT/tests/recordings/full-run.har" >&2 ||
    fail "tests/recordings/full-run.har is not valid (regenerate it: scripts/record-fixture)"

# The commands, in order; each runs once against the other driver and once against the replay.
ROWS=(
    'connect' '--json connect' 'status' '--json status' 'health' '--json health' 'detection'
    'state' '--json state' 'devices' '--json devices' 'level' '--json level'
    'settings get' '--json settings get' 'check' '--json check' 'doctor' '--json doctor'
    'settings set detection.fftSize=1000' '--json settings set detection.fftSize=1000'
    'settings set detection.cooldownMs=200' '--json settings get'
    'clear-error' 'state' 'trigger' '--json trigger --count 2 --interval 0' '--json state'
    'training progress' 'training start' '--json training start'
    'training progress --watch' '--json training progress' 'training recompute 0.4'
    '--json training progress' 'training finalize --confirm --sensitivity 0.4'
    '--json training finalize --confirm' 'training cancel' '--json health'
)

# run_rows DIR [OPTION...]: every row against the driver on PORT, its output in DIR/N.out,
# .err and .code; round-trip times, which no two runs share, masked.
run_rows() {
    local dir=$1
    shift
    mkdir -p "$dir"
    local i code
    for i in "${!ROWS[@]}"; do
        code=0
        # shellcheck disable=SC2086 # a row is words
        "$CTL" --ports "$PORT-$PORT" "$@" ${ROWS[$i]} >"$dir/$i.raw" 2>"$dir/$i.err" \
            </dev/null || code=$?
        echo "$code" >"$dir/$i.code"
        sed -E 's/\(([0-9.]+) ms\)/(N ms)/; s/round trip [0-9.]+ ms/round trip N ms/
            s/"(roundTripMs|medianRoundTripMs)":[0-9.e+-]+/"\1":N/g' "$dir/$i.raw" >"$dir/$i.out"
    done
}

# start_server LOG READY COMMAND...: runs COMMAND in the background as SERVER_PID and waits
# (set-up: no time limit) for READY in LOG.
start_server() {
    local log=$1 ready=$2
    shift 2
    : >"$log"
    "$@" </dev/null >"$log" 2>&1 &
    SERVER_PID=$!
    until grep -qF "$ready" "$log"; do
        kill -0 "$SERVER_PID" 2>/dev/null || fail "$* did not start: $(tail -n 5 "$log")"
        sleep 0.05
    done
}

# stop_server: ends SERVER_PID with SIGTERM; its exit code.
stop_server() {
    local code=0
    kill -TERM "$SERVER_PID"
    wait "$SERVER_PID" || code=$?
    SERVER_PID=""
    return "$code"
}

RECORDING=$OUT/other-driver.har
phase "vantrelctl --record against another driver (Node's HTTP stack)"
start_server "$OUT/other-driver.log" "listening on 127.0.0.1:$PORT" \
    node "$ROOT/tests/support/other_driver.mjs" "$PORT"
run_rows "$OUT/original" --record "$RECORDING"
stop_server || true
grep -q '^PUT /settings 400$' "$OUT/other-driver.log" || fail "no settings document was refused"
grep -q '^GET /training/progress 200$' "$OUT/other-driver.log" || fail "no training progress"
grep -qF '{"name":"Transfer-Encoding","value":"chunked"}' "$RECORDING" ||
    fail "no chunked reply was recorded"
node "$VALIDATE" "$RECORDING" >&2 || fail "the recording of the other driver is not valid"

phase "the same commands against vantrel-driver-sim --replay"
start_server "$OUT/replay.log" "listening on 127.0.0.1:$PORT" \
    "$SIM" --replay "$RECORDING" --port "$PORT" --replay-strict
run_rows "$OUT/replay"
code=0
stop_server || code=$?
[ "$code" -eq 0 ] ||
    fail "the strict replay ended with exit code $code: $(tail -n 5 "$OUT/replay.log")"
differences=0
for i in "${!ROWS[@]}"; do
    for part in out err code; do
        if ! cmp -s "$OUT/original/$i.$part" "$OUT/replay/$i.$part"; then
            echo "vantrelctl ${ROWS[$i]}: its $part differs (original, then replay):" >&2
            diff "$OUT/original/$i.$part" "$OUT/replay/$i.$part" >&2 || true
            differences=$((differences + 1))
        fi
    done
done
[ "$differences" -eq 0 ] || fail "$differences outputs differ between the driver and its replay"
echo "  ${#ROWS[@]} commands: output, errors and exit codes identical" >&2

phase "vantrelctl diff against the replay"
start_server "$OUT/replay-diff.log" "listening on 127.0.0.1:$PORT" \
    "$SIM" --replay "$RECORDING" --port "$PORT"
code=0
"$CTL" --ports "$PORT-$PORT" diff --no-wait "$RECORDING" >"$OUT/diff.out" 2>&1 || code=$?
[ "$code" -eq 0 ] || fail "diff of the recording against its replay: exit $code: $(cat "$OUT/diff.out")"
stop_server || true
# The same recording with one changed field: the replay still answers the original.
CHANGED=$OUT/changed.har
sed 's/2\.0\.0-rc\.1+other/2.0.1/' "$RECORDING" >"$CHANGED"
start_server "$OUT/replay-drift.log" "listening on 127.0.0.1:$PORT" \
    "$SIM" --replay "$RECORDING" --port "$PORT"
code=0
"$CTL" --ports "$PORT-$PORT" diff --no-wait "$CHANGED" >"$OUT/drift.out" 2>&1 || code=$?
stop_server || true
[ "$code" -eq 1 ] || fail "diff of a changed field: exit $code, expected 1: $(cat "$OUT/drift.out")"
grep -q 'driver_version' "$OUT/drift.out" ||
    fail "the drift report does not name driver_version: $(cat "$OUT/drift.out")"

phase "vantrelctl diff of the committed recording against a fresh substitute"
start_server "$OUT/fixture-diff.log" "listening on 127.0.0.1:$PORT" \
    "$SIM" --port "$PORT" "${FIXTURE_SIM_OPTIONS[@]}"
code=0
"$CTL" --ports "$PORT-$PORT" diff "$ROOT/tests/recordings/full-run.har" >"$OUT/fixture-diff.out" \
    2>&1 || code=$?
stop_server || true
[ "$code" -eq 0 ] ||
    fail "the substitute drifted from its own recording: exit $code: $(cat "$OUT/fixture-diff.out")"
tail -n 1 "$OUT/fixture-diff.out" >&2

echo "recordings_e2e: PASS in ${SECONDS}s" >&2
