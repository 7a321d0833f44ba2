#!/usr/bin/env bash
# End-to-end test of the Windows package: the cross-built vantrelctl.exe and
# vantrel-driver-sim.exe under Wine, each against the native counterpart on 127.0.0.1.
#
#   tests/tools/windows_programs_e2e.sh [--build-dir DIR] [--driver-sim PATH] [--vantrelctl PATH]
#
#   --build-dir DIR      where the cross build, the Wine prefix and the results go (default:
#                        build-win-e2e/ in the repository, shared with win32_e2e.sh)
#   --driver-sim PATH    the native vantrel-driver-sim (default: build one in DIR/native)
#   --vantrelctl PATH    the native vantrelctl (default: build one in DIR/native)
#
# Checks: every program is statically linked (it imports system DLLs only) and the zip holds
# the three programs, docs/ and, as README.md, the Windows user's page, whose links hold there;
# vantrelctl.exe sends a trigger series that the native
# substitute counts, stops a longer one cleanly on Ctrl-C, shows `--json state` with the
# driver's UTF-8 text unchanged, reads a settings file whose name is not ASCII, refuses a port
# where nothing listens with exit code 1 and "vantrelctl: " with the reason, and a bad command
# with exit code 2; vantrel-driver-sim.exe takes its --state file and writes its --journal file
# by names outside the ANSI code page (Greek and Japanese), prints its listening line, counts a
# trigger from the native vantrelctl, refuses a body over 64 KiB and ends with exit code 0 on
# Ctrl-C. Recordings both ways: a few commands recorded by vantrelctl.exe under Wine and by
# the native vantrelctl against the native substitute (both recordings checked by
# tools/contract/validate_har.mjs, which needs Node.js 20 and npm); the Wine one replayed by the native vantrel-driver-sim
# --replay-strict, the Linux one by vantrel-driver-sim.exe --replay-strict, each answering the
# native vantrelctl with the recording program's output, errors and exit codes, and ending
# with exit code 0. Uses ports of 27015-27025: run it alone, as scripts/test does.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD="$ROOT/build-win-e2e"
SIM=""
CTL=""

E2E_NAME=windows_programs_e2e
source "$ROOT/tests/support/e2e.sh"
e2e_parse_args --build-dir --driver-sim --vantrelctl -- "$@"
OUT="$BUILD/programs-e2e"

source "$ROOT/scripts/lib/deps.sh"
source "$ROOT/scripts/lib/build.sh"
source "$ROOT/scripts/lib/wine-env.sh"
source "$ROOT/scripts/lib/driver-sim.sh"
source "$ROOT/scripts/lib/contract.sh"

SIM_PID=""
WIN_SIM_PID=""
CTL_PID=""
PREFIX_STARTED=0
cleanup() {
    local status=$?
    stop_process "$CTL_PID"
    stop_process "$WIN_SIM_PID"
    if [ "$PREFIX_STARTED" -eq 1 ]; then
        stop_wine_prefix
    fi
    stop_process "$SIM_PID"
    if [ "$status" -ne 0 ]; then
        echo "windows_programs_e2e: logs in $OUT" >&2
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

need_windows_build_packages
need_wine_packages

phase "cross build"
mapfile -t PROGRAMS < <("$ROOT/scripts/build-windows" "$BUILD/windows")
[ ${#PROGRAMS[@]} -eq 3 ] || fail "scripts/build-windows printed ${#PROGRAMS[@]} paths, expected 3"
CTL_EXE=${PROGRAMS[0]}
SIM_EXE=${PROGRAMS[1]}
[ "$(basename "$CTL_EXE")" = vantrelctl.exe ] || fail "first path is $CTL_EXE"
[ "$(basename "$SIM_EXE")" = vantrel-driver-sim.exe ] || fail "second path is $SIM_EXE"
[ "$(basename "${PROGRAMS[2]}")" = vantrel-button-test.exe ] || fail "last path is ${PROGRAMS[2]}"

if [ -z "$SIM" ] || [ -z "$CTL" ]; then
    phase "native programs"
    need_build_packages
    build_targets_quietly "$BUILD/native.log" "$BUILD/native" -DVANTREL_BUILD_TESTS=OFF -- \
        vantrel-driver-sim vantrelctl
    SIM=${SIM:-$BUILD/native/tools/driver_sim/vantrel-driver-sim}
    CTL=${CTL:-$BUILD/native/tools/vantrelctl/vantrelctl}
fi
[ -x "$SIM" ] || fail "no native substitute driver at $SIM"
[ -x "$CTL" ] || fail "no native vantrelctl at $CTL"

rm -rf "$OUT"
mkdir -p "$OUT"

phase "static linking and the package"
# What a program may import: Windows' own DLLs, and the OpenVR runtime placed beside the tool.
SYSTEM_DLLS='^(kernel32|msvcrt|user32|gdi32|comctl32|shell32|ws2_32|advapi32|crypt32|openvr_api)\.dll$'
for exe in "${PROGRAMS[@]}"; do
    imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
    foreign=$(tr 'A-Z' 'a-z' <<<"$imports" | grep -Ev "$SYSTEM_DLLS" || true)
    [ -z "$foreign" ] || fail "$(basename "$exe") needs DLLs that are not Windows' own: $foreign"
done
PACKAGE="$BUILD/windows/vantrel-windows-x64.zip"
listed=$(unzip -Z1 "$PACKAGE" | grep -v -e '^openvr_api\.dll$' -e '/$' | sort | tr '\n' ' ')
want=$({ printf '%s\n' README.md vantrel-button-test.exe vantrel-driver-sim.exe vantrelctl.exe
    (cd "$ROOT" && find docs -type f); } | sort | tr '\n' ' ')
[ "$listed" = "$want" ] || fail "the package holds: $listed
expected: $want"
# Its first page is the Windows user's, and its links and pictures hold inside the zip.
UNPACKED="$BUILD/package"
rm -rf "$UNPACKED"
unzip -q "$PACKAGE" -d "$UNPACKED"
[ "$(head -n 1 "$UNPACKED/README.md")" = "$(head -n 1 "$ROOT/docs/windows.md")" ] ||
    fail "the package's README.md is not docs/windows.md: $(head -n 1 "$UNPACKED/README.md")"
"$ROOT/tests/docs/docs_test.sh" "$CTL" "$UNPACKED" >"$BUILD/package-docs.log" 2>&1 ||
    fail "the package's docs: $(cat "$BUILD/package-docs.log")"

use_wine_prefix "$BUILD/wineprefix"
PREFIX_STARTED=1
init_wine_prefix || fail "Wine cannot start"

# The first port of 27015-27025 where nothing listens.
free_port() {
    local port
    for port in $(seq 27015 27025); do
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$port"
            return 0
        fi
    done
    return 1
}

# wait_listening OUT PORT PID WHAT: waits (set-up: no time limit, only the process's end) until
# OUT holds the listening line of PORT.
wait_listening() {
    local out=$1 port=$2 pid=$3 what=$4
    until grep -qF "listening on 127.0.0.1:$port" "$out"; do
        kill -0 "$pid" 2>/dev/null || fail "$what did not start: $(tail -n 5 "${out%.out}.log")"
        sleep 0.1
    done
}

# stop_replay PID WHAT SIGNAL: stops a strict replay with SIGNAL; it must end with exit code 0
# (every request matched, every recorded exchange played).
stop_replay() {
    local pid=$1 what=$2 signal=$3 code=0
    kill -"$signal" "$pid"
    local deadline=$((SECONDS + 20))
    while kill -0 "$pid" 2>/dev/null; do
        [ $SECONDS -lt $deadline ] || fail "$what still runs 20 s after SIG$signal"
        sleep 0.1
    done
    wait "$pid" || code=$?
    [ "$code" -eq 0 ] || fail "$what ended with exit code $code (a request unmatched or an" \
        "exchange not played)"
}

# count_triggers LOG: the POST /debug/trigger requests in a substitute's request log.
count_triggers() {
    grep -c -F "POST /debug/trigger" "$1" || true
}

# expect_exit CODE NAME COMMAND...: runs COMMAND with its output in OUT/NAME.out and .err.
expect_exit() {
    local expected=$1 name=$2
    shift 2
    local code=0
    "$@" >"$OUT/$name.out" 2>"$OUT/$name.err" </dev/null || code=$?
    [ "$code" -eq "$expected" ] ||
        fail "$name: exit code $code, expected $expected; stderr: $(tail -n 5 "$OUT/$name.err")"
}

phase "vantrelctl.exe against the native substitute"
DRIVER_TEXT="Mikrofon gestört – café ✓"
"$SIM" --last-error "$DRIVER_TEXT" </dev/null >"$OUT/native-sim.out" 2>"$OUT/native-sim.log" &
SIM_PID=$!
# start_driver_sim would start its own; wait for this one's listening line the same way.
deadline=$((SECONDS + 15))
until PORT=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$OUT/native-sim.out") &&
    [ -n "$PORT" ]; do
    kill -0 "$SIM_PID" 2>/dev/null || fail "the native substitute did not start"
    [ $SECONDS -lt $deadline ] || fail "the native substitute did not listen within 15 s"
    sleep 0.1
done
CTL_W=(wine "$CTL_EXE" --ports "$PORT")

expect_exit 0 trigger-series "${CTL_W[@]}" trigger --count 3 --interval 50
[ "$(count_triggers "$OUT/native-sim.log")" -eq 3 ] ||
    fail "the substitute counted $(count_triggers "$OUT/native-sim.log") triggers, expected 3"

expect_exit 0 json-state "${CTL_W[@]}" --json state
state=$(cat "$OUT/json-state.out")
grep -qF "\"lastError\":\"$DRIVER_TEXT\"" <<<"$state" ||
    fail "--json state does not carry the driver's UTF-8 text unchanged: $state"
grep -q '"lastTriggerAt":"' <<<"$state" || fail "--json state has no last trigger: $state"
expect_exit 0 text-state "${CTL_W[@]}" state
grep -qF "$DRIVER_TEXT" "$OUT/text-state.out" ||
    fail "the driver's UTF-8 text is not shown unchanged: $(cat "$OUT/text-state.out")"

# A file name outside ASCII reaches the file system intact.
SETTINGS_FILE="$OUT/réglages-ä.json"
"$CTL" --ports "$PORT" --json settings get >"$SETTINGS_FILE" || fail "native settings get failed"
expect_exit 0 settings-put "${CTL_W[@]}" settings put "$SETTINGS_FILE"

phase "recordings: vantrelctl.exe and vantrelctl each record a few commands"
# Each row runs against the native substitute twice, recorded by vantrelctl.exe under Wine and
# by the native vantrelctl; each recording is then replayed by the other system's substitute.
RECORD_ROWS=('status' '--json state' 'devices' 'settings set detection.fftSize=1000')
WINE_RECORDING="$OUT/recorded-under-wine.har"
LINUX_RECORDING="$OUT/recorded-on-linux.har"
# run_rows NAME COMMAND...: every row by COMMAND, its output in OUT/NAME-N.out and .err
# (carriage returns dropped: a Windows program ends its lines with CR LF) and its exit code in
# OUT/NAME-N.code.
run_rows() {
    local name=$1
    shift
    local i code part
    for i in "${!RECORD_ROWS[@]}"; do
        code=0
        # shellcheck disable=SC2086 # a row is words
        "$@" ${RECORD_ROWS[$i]} >"$OUT/$name-$i.out.raw" 2>"$OUT/$name-$i.err.raw" </dev/null ||
            code=$?
        echo "$code" >"$OUT/$name-$i.code"
        for part in out err; do
            tr -d '\r' <"$OUT/$name-$i.$part.raw" >"$OUT/$name-$i.$part"
        done
    done
}
# same_rows A B: the rows' outputs, errors and exit codes in A and B are the same.
same_rows() {
    local i part
    for i in "${!RECORD_ROWS[@]}"; do
        for part in out err code; do
            cmp -s "$OUT/$1-$i.$part" "$OUT/$2-$i.$part" ||
                fail "vantrelctl ${RECORD_ROWS[$i]}: $1 and $2 differ: $(diff "$OUT/$1-$i.$part" \
                    "$OUT/$2-$i.$part")"
        done
    done
}

# replayed_rows PID WHAT SIGNAL OUT_NAME NAME RECORDED: once the strict replay PID (WHAT, its
# output in OUT/OUT_NAME.out) listens on PORT, runs the rows against it as NAME, holds them
# against the rows RECORDED, and stops it with SIGNAL: it must end with exit code 0.
replayed_rows() {
    local pid=$1 what=$2 signal=$3 out_name=$4 name=$5 recorded=$6
    wait_listening "$OUT/$out_name.out" "$PORT" "$pid" "$what"
    run_rows "$name" "$CTL" --ports "$PORT"
    same_rows "$recorded" "$name"
    stop_replay "$pid" "$what" "$signal"
}
run_rows wine-recorded "${CTL_W[@]}" --record "$WINE_RECORDING"
run_rows linux-recorded "$CTL" --ports "$PORT" --record "$LINUX_RECORDING"
[ "$(cat "$OUT/wine-recorded-3.code")" -eq 1 ] || fail "the refused settings document exited 0"
contract_tools || fail "the contract tools cannot be installed"
node "$ROOT/tools/contract/validate_har.mjs" "$WINE_RECORDING" "$LINUX_RECORDING" >&2 ||
    fail "a recording is not valid"

phase "Ctrl-C ends a trigger series cleanly"
before=$(count_triggers "$OUT/native-sim.log")
"${CTL_W[@]}" trigger --count 1000 --interval 100 >"$OUT/interrupted.out" 2>"$OUT/interrupted.err" \
    </dev/null &
CTL_PID=$!
deadline=$((SECONDS + 30))
until [ "$(count_triggers "$OUT/native-sim.log")" -ge $((before + 2)) ]; do
    kill -0 "$CTL_PID" 2>/dev/null || fail "the trigger series ended by itself"
    [ $SECONDS -lt $deadline ] || fail "the trigger series did not start within 30 s"
    sleep 0.1
done
kill -INT "$CTL_PID"
code=0
wait "$CTL_PID" || code=$?
CTL_PID=""
[ "$code" -eq 0 ] || fail "after Ctrl-C the series ended with exit code $code, expected 0"
grep -qE '^[0-9]+ sent, [0-9]+ ok, 0 failed' "$OUT/interrupted.out" ||
    fail "no summary after Ctrl-C: $(tail -n 3 "$OUT/interrupted.out")"

phase "refusals"
REFUSED=$(free_port) || fail "every port of 27015-27025 is taken"
expect_exit 1 refused wine "$CTL_EXE" --ports "$REFUSED" status
grep -qE '^vantrelctl: .*(refused|not listening|ECONNREFUSED)' "$OUT/refused.err" ||
    fail "no 'vantrelctl: ' line with the reason: $(cat "$OUT/refused.err")"
expect_exit 2 usage wine "$CTL_EXE" no-such-command
grep -qF "vantrelctl: " "$OUT/usage.err" || fail "a bad command is not explained"
stop_process "$SIM_PID"
SIM_PID=""

phase "the recording made under Wine, replayed on Linux"
"$SIM" --replay "$WINE_RECORDING" --port "$PORT" --replay-strict </dev/null \
    >"$OUT/replay-native.out" 2>"$OUT/replay-native.log" &
SIM_PID=$!
replayed_rows "$SIM_PID" "the native replay" TERM replay-native linux-replayed wine-recorded
SIM_PID=""

phase "vantrel-driver-sim.exe answered by the native vantrelctl"
WIN_PORT=$(free_port) || fail "every port of 27015-27025 is taken"
# Names no ANSI code page holds along with Latin text: they reach the file system only as UTF-8
# arguments turned into wide paths.
STATE_TEXT="Κατάσταση 状態"
WIN_STATE="$OUT/κατάσταση-状態.json"
WIN_JOURNAL="$OUT/ημερολόγιο-記録.jsonl"
printf '{"last_error": "%s"}\n' "$STATE_TEXT" >"$WIN_STATE"
wine "$SIM_EXE" --port "$WIN_PORT" --state "$WIN_STATE" --journal "$WIN_JOURNAL" </dev/null \
    >"$OUT/win-sim.out" 2>"$OUT/win-sim.log" &
WIN_SIM_PID=$!
wait_listening "$OUT/win-sim.out" "$WIN_PORT" "$WIN_SIM_PID" "vantrel-driver-sim.exe"
expect_exit 0 win-sim-trigger "$CTL" --ports "$WIN_PORT" trigger
expect_exit 0 win-sim-state "$CTL" --ports "$WIN_PORT" --json state
grep -q '"lastTriggerAt":"' "$OUT/win-sim-state.out" ||
    fail "the trigger is not counted: $(cat "$OUT/win-sim-state.out")"
[ "$(count_triggers "$OUT/win-sim.log")" -eq 1 ] || fail "the request log lacks the trigger"
grep -qF "\"lastError\":\"$STATE_TEXT\"" "$OUT/win-sim-state.out" ||
    fail "the --state file was not taken: $(cat "$OUT/win-sim-state.out")"
[ -f "$WIN_JOURNAL" ] || fail "no journal under its name; $OUT holds: $(ls "$OUT")"
grep -qF '"path":"/debug/trigger"' "$WIN_JOURNAL" ||
    fail "the journal lacks the trigger: $(cat "$WIN_JOURNAL")"

# 70 000 characters of text make a PUT /settings body over the 64 KiB cap.
LONG=$(head -c 70000 /dev/zero | tr '\0' 'x')
expect_exit 1 win-sim-cap "$CTL" --ports "$WIN_PORT" settings set "training.dataFile=$LONG"
# The client sends the body with its head; the substitute refuses it as soon as the head is in
# and reads the body away before it closes, so vantrelctl has the 400 rather than a reset.
grep -qF "PUT /settings: 400" "$OUT/win-sim-cap.err" ||
    fail "a body over 64 KiB is not refused with 400: $(tail -n 3 "$OUT/win-sim-cap.err")"
grep -qF "PUT /settings 400" "$OUT/win-sim.log" ||
    fail "the substitute does not log its 400: $(tail -n 3 "$OUT/win-sim.log")"
expect_exit 0 win-sim-alive "$CTL" --ports "$WIN_PORT" status

kill -INT "$WIN_SIM_PID"
code=0
deadline=$((SECONDS + 20))
while kill -0 "$WIN_SIM_PID" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || fail "vantrel-driver-sim.exe still runs 20 s after Ctrl-C"
    sleep 0.2
done
wait "$WIN_SIM_PID" || code=$?
WIN_SIM_PID=""
[ "$code" -eq 0 ] || fail "vantrel-driver-sim.exe ended with exit code $code after Ctrl-C"

phase "the recording made on Linux, replayed by vantrel-driver-sim.exe"
wine "$SIM_EXE" --replay "$LINUX_RECORDING" --port "$PORT" --replay-strict </dev/null \
    >"$OUT/replay-wine.out" 2>"$OUT/replay-wine.log" &
WIN_SIM_PID=$!
replayed_rows "$WIN_SIM_PID" "vantrel-driver-sim.exe --replay" INT replay-wine wine-replayed \
    linux-recorded
WIN_SIM_PID=""

echo "windows_programs_e2e: PASS in ${SECONDS}s" >&2
